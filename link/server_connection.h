// The one TCP connection to the game server, and line transport over it.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "link/input_buffer.h"
#include "platform/socket.h"

inline constexpr const char* kServerHost = "127.0.0.1";
inline constexpr const char* kServerPort = "1986";

/// Holds the socket; an invalid socket means disabled. Disabled is final.
struct ServerConnection {
  platform::SocketHandle socket = platform::kInvalidSocket;
  InputBuffer received;  ///< bytes received and not yet read as lines
};

/// Raised when the peer closes ("closed") or a receive fails ("failed").
class ConnectionLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The connection the program plays over.
ServerConnection& processConnection();

inline bool isEnabled(const ServerConnection& connection) {
  return connection.socket != platform::kInvalidSocket;
}

/// Connects, printing progress or the reason for failure; leaves the connection
/// enabled on success, disabled otherwise.
void connectToServer(ServerConnection& connection, const char* host = kServerHost,
                     const char* service = kServerPort);

/// Sends one whole command (including its "\n") in one send call. A failed send
/// prints why, closes the socket and disables the connection; a disabled one sends nothing.
void sendCommand(ServerConnection& connection, const char* text, std::size_t length);

/// Reads one line into buffer (room for capacity characters and a terminating zero)
/// and returns its length. "\r" is dropped wherever it appears, "\n" ends the line
/// and is not stored; a line longer than capacity is split and its rest comes next.
/// Bytes past the line stay in the connection's buffer for the next read, so each read
/// returns exactly what reading one byte per receive call would. A disabled connection
/// yields an empty line. Throws ConnectionLost.
std::size_t readLine(ServerConnection& connection, char* buffer, std::size_t capacity);

/// Closes the socket and disables the connection (the program itself never needs this).
void closeConnection(ServerConnection& connection);
