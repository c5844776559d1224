#ifndef _WIN32

#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int fd(SocketHandle socket) { return static_cast<int>(socket); }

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
    sent = ::send(fd(socket), data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
}

long receiveBytes(SocketHandle socket, char* data, std::size_t length) {
  ssize_t received;
  do {
    received = ::recv(fd(socket), data, length, 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<long>(received);
}

SocketHandle listenOnLoopback(std::uint16_t port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener < 0) return kInvalidSocket;
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    ::close(listener);
    return kInvalidSocket;
  }
  return handle(listener);
}

std::uint16_t localPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

SocketHandle acceptPeer(SocketHandle listener) {
  int peer;
  do {
    peer = ::accept(fd(listener), nullptr, nullptr);
  } while (peer < 0 && errno == EINTR);
  return handle(peer);
}

void shutdownSocket(SocketHandle socket) { ::shutdown(fd(socket), SHUT_RDWR); }

}  // namespace platform

#endif
