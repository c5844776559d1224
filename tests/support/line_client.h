// A blocking line-protocol client, for tests and the load tool: a player or a troublemaker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "game/protocol_words.h"
#include "tests/support/socket_lines.h"

namespace test_support {

class TestClient {
 public:
  explicit TestClient(std::uint16_t port) : socket_(connectToLoopback(io_, port)) {}
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return socket_.is_open(); }

  void send(const std::string& bytes) { sendAll(bytes); }

  /// False once the peer is gone.
  bool sendAll(const std::string& bytes) { return test_support::sendAll(socket_, bytes); }

  /// The next line, or nothing once the server closed the connection.
  std::optional<std::string> line() { return receiveLine(socket_, pending_); }

  /// Sends a command and returns its one-line reply.
  std::string ask(const std::string& command) {
    send(command + "\n");
    return line().value_or("<closed>");
  }

  /// Sends GET_STATE and returns the block's lines, END_STATE included.
  std::vector<std::string> state() {
    send(std::string(game::kGetStateCommand) + "\n");
    std::vector<std::string> lines;
    while (auto text = line()) {
      lines.push_back(*text);
      if (*text == game::kEndState) break;
    }
    return lines;
  }

  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::string pending_;
};

}  // namespace test_support
