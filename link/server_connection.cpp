/*
 * Keeps a socket handle and its receive buffer in step: connecting sets the handle, sending,
 * reading and closing test it first, and closing resets both. Incoming bytes pass through
 * connection.received, which calls the receive lambda only once it has handed out everything it
 * held. A failed send disables the connection and returns normally, while an ended or failed
 * receive leaves the read functions as ConnectionLost.
 */
#include "link/server_connection.h"

#include <iostream>

namespace server_link {

using platform::kInvalidSocket;

ServerConnection& processConnection() {
  static ServerConnection connection(std::cout);
  return connection;
}

void connectToServer(ServerConnection& connection, const char* host, const char* service) {
  std::ostream& console = *connection.console;
  // Set before the lookup, so that the early return below leaves the connection disabled.
  connection.socket = kInvalidSocket;
  platform::AddressList addresses;
  const int resolved = platform::resolveTcp(host, service, addresses);
  if (resolved != 0) {
    console << "getaddrinfo failed: " << resolved << '\n' << std::flush;
    return;
  }
  // Only the first address is tried; it belongs to addresses and is freed on return.
  const addrinfo& first = *addresses.first();
  connection.socket = platform::openSocket(first);
  if (connection.socket == kInvalidSocket) {
    // Read before printing, since output may itself change the error code.
    const long error = platform::lastSocketError();
    console << "socket error: " << error << '\n' << std::flush;
    return;
  }
  if (!platform::connectSocket(connection.socket, first)) {
    const long error = platform::lastSocketError();
    console << "could not connect socket: " << error << '\n' << std::flush;
    closeConnection(connection);
    return;
  }
  console << "socket up and running\n" << std::flush;
}

void sendCommand(ServerConnection& connection, const char* text, std::size_t length) {
  if (!isEnabled(connection)) return;
  if (platform::sendBytes(connection.socket, text, length) < 0) {
    // Fetched before closeConnection, whose own system call could replace it.
    const long error = platform::lastSocketError();
    *connection.console << "socket send failed: " << error << ", disabling socket\n" << std::flush;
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
  return connection.received.readLine(receive, buffer, capacity);
}

const char* readLineInPlace(ServerConnection& connection, char* buffer, std::size_t capacity) {
  if (!isEnabled(connection)) {
    buffer[0] = '\0';
    return buffer;
  }
  const auto receive = [&connection](char* data, std::size_t size) {
    return platform::receiveBytes(connection.socket, data, size);
  };
  return connection.received.readLineInPlace(receive, buffer, capacity);
}

void closeConnection(ServerConnection& connection) {
  // Makes a second close do nothing.
  if (!isEnabled(connection)) return;
  platform::closeSocket(connection.socket);
  connection.socket = kInvalidSocket;
  // Otherwise leftover bytes would be read as the first lines of a later connection.
  connection.received.clear();
}

}  // namespace server_link
