// The one TCP connection to the game server, and line transport over it.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "game/protocol_words.h"
#include "link/line_reader.h"
#include "platform/socket.h"

namespace server_link {

/// Holds the socket; an invalid socket means disabled. Disabled is final.
struct ServerConnection {
  /// console: where connection progress and failures are told.
  explicit ServerConnection(std::ostream& tellTo) : console(&tellTo) {}

  std::ostream* console;
  platform::SocketHandle socket = platform::kInvalidSocket;
  LineReader received;  ///< bytes received and not yet read as lines
};

/// The connection the program plays over, telling standard output.
ServerConnection& processConnection();

inline bool isEnabled(const ServerConnection& connection) { return connection.socket != platform::kInvalidSocket; }

/// Connects, telling progress or the reason for failure; leaves the connection enabled
/// on success, disabled otherwise.
void connectToServer(ServerConnection& connection, const char* host = game::kServerHost,
                     const char* service = game::kServerPortText);

/// Sends one whole command (including its "\n") in one send call. A failed send tells
/// why, closes the socket and disables the connection; a disabled one sends nothing.
void sendCommand(ServerConnection& connection, const char* text, std::size_t length);

/// Reads one line into buffer (room for capacity characters and a terminating zero)
/// and returns its length. "\r" is dropped wherever it appears, "\n" ends the line
/// and is not stored; a line longer than capacity is split and its rest comes next.
/// Bytes past the line stay in the connection's buffer for the next read, so each read
/// returns exactly what reading one byte per receive call would. A disabled connection
/// yields an empty line. Throws ConnectionLost.
std::size_t readLine(ServerConnection& connection, char* buffer, std::size_t capacity);

/// The next line as readLine reads it, zero-terminated, read in place in the connection's
/// buffer where it lies whole there (LineReader::readLineInPlace), else into buffer;
/// valid until the next read. A disabled connection yields an empty line.
const char* readLineInPlace(ServerConnection& connection, char* buffer, std::size_t capacity);

/// Closes the socket and disables the connection (the program itself never needs this).
void closeConnection(ServerConnection& connection);

}  // namespace server_link
