/*
 * Implements the same socket interface on Windows Sockets. startSockets has to succeed before any
 * other call here, name resolution included, and stopSockets comes last. Handles and lengths are
 * converted at each call, because Winsock has its own handle type and takes int sizes.
 */
#ifdef _WIN32

#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace platform {
namespace {

SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// SOCKET is unsigned, so failure is recognised by comparing with INVALID_SOCKET, not by a negative
// value.
SocketHandle handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

// A plain cast could turn a large length negative: 3,000,000,000 becomes 2,147,483,647 here, while
// InputBuffer's 65,536 passes unchanged.
int clampLength(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace

int startSockets() {
  WSADATA data;
  // The error code is the return value itself; WSAGetLastError cannot be relied on when startup
  // fails.
  return WSAStartup(MAKEWORD(2, 2), &data);
}

void stopSockets() { WSACleanup(); }

AddressList::~AddressList() {
  if (list_ != nullptr) freeaddrinfo(list_);
}

int resolveTcp(const char* host, const char* service, AddressList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return getaddrinfo(host, service, &hints, &out.list_);
}

SocketHandle openSocket(const addrinfo& address) {
  return handle(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
}

bool connectSocket(SocketHandle socket, const addrinfo& address) {
  return ::connect(native(socket), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0;
}

void closeSocket(SocketHandle socket) { ::closesocket(native(socket)); }

// Winsock keeps its error code per thread and does not report through errno.
long lastSocketError() { return WSAGetLastError(); }

long sendBytes(SocketHandle socket, const char* data, std::size_t length) {
  const int sent = ::send(native(socket), data, clampLength(length), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long receiveBytes(SocketHandle socket, char* data, std::size_t length) {
  const int received = ::recv(native(socket), data, clampLength(length), 0);
  return received == SOCKET_ERROR ? -1 : received;
}

}  // namespace platform

#endif
