#include "link/server_connection.h"

#include <cstdio>

#include "link/console.h"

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
  std::size_t n = 0;
  if (isEnabled(connection)) {
    while (n < capacity) {
      const long received = platform::receiveBytes(connection.socket, &buffer[n], 1);
      if (received == 0) throw ConnectionLost("closed");
      if (received < 0) throw ConnectionLost("failed");
      if (buffer[n] == '\n') break;
      if (buffer[n] != '\r') ++n;  // a carriage return is overwritten by the next byte
    }
  }
  buffer[n] = '\0';
  return n;
}

void closeConnection(ServerConnection& connection) {
  if (!isEnabled(connection)) return;
  platform::closeSocket(connection.socket);
  connection.socket = kInvalidSocket;
}
