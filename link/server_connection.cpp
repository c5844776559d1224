#include "link/server_connection.h"

#include <cstdio>

#include "link/console.h"
#include "link/line_framing.h"

using platform::kInvalidSocket;

ServerConnection& processConnection() {
  static ServerConnection connection;
  return connection;
}

void connectToServer(ServerConnection& connection, const char* host, const char* service) {
  connection.socket = kInvalidSocket;
  platform::AddressList addresses;
  const int resolved = platform::resolveTcp(host, service, addresses);
  if (resolved != 0) {
    say("getaddrinfo failed: %d\n", resolved);
    return;
  }
  const addrinfo& first = *addresses.first();
  connection.socket = platform::openSocket(first);
  if (connection.socket == kInvalidSocket) {
    say("socket error: %ld\n", platform::lastSocketError());
    return;
  }
  if (!platform::connectSocket(connection.socket, first)) {
    say("could not connect socket: %ld\n", platform::lastSocketError());
    closeConnection(connection);
    return;
  }
  say("socket up and running\n");
}

void sendCommand(ServerConnection& connection, const char* text, std::size_t length) {
  if (!isEnabled(connection)) return;
  if (platform::sendBytes(connection.socket, text, length) < 0) {
    say("socket send failed: %ld, disabling socket\n", platform::lastSocketError());
    closeConnection(connection);
  }
}

std::size_t readLine(ServerConnection& connection, char* buffer, std::size_t capacity) {
  if (!isEnabled(connection)) {
    buffer[0] = '\0';
    return 0;
  }
  const auto receive = [&connection](char* data, std::size_t size) {
    return platform::receiveBytes(connection.socket, data, size);
  };
  const auto nextByte = [&] {
    char byte = 0;
    long result = 0;
    if (!connection.received.next(receive, byte, result)) throw ConnectionLost(result == 0 ? "closed" : "failed");
    return byte;
  };
  return frameLine(nextByte, buffer, capacity);
}

void closeConnection(ServerConnection& connection) {
  if (!isEnabled(connection)) return;
  platform::closeSocket(connection.socket);
  connection.socket = kInvalidSocket;
  connection.received.clear();
}
