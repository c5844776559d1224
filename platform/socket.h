// The operating system's TCP sockets, behind one small interface.
// Windows gets the real Windows Sockets 2; POSIX systems get the same
// meaning from BSD sockets (error codes are errno values there).
#pragma once

#include <cstddef>
#include <cstdint>

struct addrinfo;

namespace platform {

/// A socket handle; kInvalidSocket marks "no socket".
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};

/// Starts the sockets layer (WSAStartup 2.2 on Windows); returns its result, 0 on success.
int startSockets();
/// Stops the sockets layer (WSACleanup on Windows).
void stopSockets();

/// The resolver's answer; frees it on destruction.
class AddressList {
 public:
  AddressList() = default;
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  ~AddressList();

  /// The first address, or null.
  const addrinfo* first() const { return list_; }

 private:
  friend int resolveTcp(const char* host, const char* service, AddressList& out);
  addrinfo* list_ = nullptr;
};

/// getaddrinfo for a TCP stream over any address family; returns its result (0 on success).
int resolveTcp(const char* host, const char* service, AddressList& out);
/// A socket of the address's family, type and protocol, or kInvalidSocket.
SocketHandle openSocket(const addrinfo& address);
/// Connects to the address; false on failure (see lastSocketError).
bool connectSocket(SocketHandle socket, const addrinfo& address);
void closeSocket(SocketHandle socket);
/// The last socket error code (WSAGetLastError on Windows, errno elsewhere).
long lastSocketError();

/// One send call; returns the bytes sent or -1 on error. Never raises SIGPIPE.
long sendBytes(SocketHandle socket, const char* data, std::size_t length);
/// One blocking receive call; returns the bytes received, 0 when the peer closed, -1 on error.
long receiveBytes(SocketHandle socket, char* data, std::size_t length);

}  // namespace platform
