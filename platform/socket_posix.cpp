/*
 * Implements the socket interface on BSD sockets, where a handle is a file descriptor widened to
 * SocketHandle. Callers resolve, open and connect, then send and receive until they close. A
 * failed socket call returns a marker value and leaves its cause in errno, which lastSocketError
 * must read before another call changes it.
 */
#ifndef _WIN32

#include "platform/socket.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

// Folds every negative descriptor into the one marker that callers compare with.
SocketHandle handle(int fd) { return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd); }

}  // namespace

int startSockets() { return 0; }

void stopSockets() {}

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
  int result;
  do {
    result = ::connect(fd(socket), address.ai_addr, address.ai_addrlen);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void closeSocket(SocketHandle socket) { ::close(fd(socket)); }

long lastSocketError() { return errno; }

long sendBytes(SocketHandle socket, const char* data, std::size_t length) {
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL, sending after the peer has closed could raise SIGPIPE, which by
    // default ends the process; with it the call just fails.
    sent = ::send(fd(socket), data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
}

long receiveBytes(SocketHandle socket, char* data, std::size_t length) {
  ssize_t received;
  // Only an interrupted call is repeated; 0 leaves the loop and reaches InputBuffer as the end of
  // the stream.
  do {
    received = ::recv(fd(socket), data, length, 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<long>(received);
}

}  // namespace platform

#endif
