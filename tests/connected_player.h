// The player's end of a connection to a FakeServer, closed when the test is done.
#pragma once

#include <string>

#include "link/server_connection.h"

struct ConnectedPlayer {
  ServerConnection connection;

  explicit ConnectedPlayer(const std::string& port) {
    connectToServer(connection, "127.0.0.1", port.c_str());
  }
  ConnectedPlayer(const ConnectedPlayer&) = delete;
  ConnectedPlayer& operator=(const ConnectedPlayer&) = delete;
  ~ConnectedPlayer() { closeConnection(connection); }

  /// readLine with the given capacity, as a string.
  std::string line(std::size_t capacity) {
    std::string buffer(capacity + 1, '#');
    const std::size_t length = readLine(connection, buffer.data(), capacity);
    buffer.resize(length);
    return buffer;
  }
};
