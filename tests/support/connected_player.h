// The player's end of a connection to a FakeServer, closed when the test is done.
#pragma once

#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "link/server_connection.h"

namespace test_support {

namespace asio = boost::asio;

struct ConnectedPlayer {
  std::ostringstream console;  ///< what the connection told
  server_link::ServerConnection connection{console};

  explicit ConnectedPlayer(const std::string& port) { connectToServer(connection, "127.0.0.1", port.c_str()); }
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

  /// Shuts our own end for sending, so that the next send fails for certain.
  void refuseFurtherSends() {
    asio::io_context io;
    asio::ip::tcp::socket socket(io, asio::ip::tcp::v4(),
                                 static_cast<asio::ip::tcp::socket::native_handle_type>(connection.socket));
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket.release(ignored);  // the connection still owns the handle
  }
};

}  // namespace test_support
