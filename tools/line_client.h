// A blocking line-protocol client over the platform's sockets, for tests and load tools:
// a player or a troublemaker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tools/socket_lines.h"

namespace arena {

class TestClient {
 public:
  explicit TestClient(std::uint16_t port) {
    platform::AddressList addresses;
    const std::string service = std::to_string(port);
    if (platform::resolveTcp("127.0.0.1", service.c_str(), addresses) != 0) return;
    socket_ = platform::openSocket(*addresses.first());
    if (socket_ != platform::kInvalidSocket && !platform::connectSocket(socket_, *addresses.first())) close();
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  ~TestClient() { close(); }

  bool connected() const { return socket_ != platform::kInvalidSocket; }

  void send(const std::string& bytes) { sendAll(bytes); }

  /// False once the peer is gone.
  bool sendAll(const std::string& bytes) { return ::sendAll(socket_, bytes); }

  /// The next line, or nothing once the server closed the connection.
  std::optional<std::string> line() { return receiveLine(socket_, pending_); }

  /// Sends a command and returns its one-line reply.
  std::string ask(const std::string& command) {
    send(command + "\n");
    return line().value_or("<closed>");
  }

  /// Sends GET_STATE and returns the block's lines, END_STATE included.
  std::vector<std::string> state() {
    send("GET_STATE\n");
    std::vector<std::string> lines;
    while (auto text = line()) {
      lines.push_back(*text);
      if (*text == "END_STATE") break;
    }
    return lines;
  }

  void close() {
    if (socket_ == platform::kInvalidSocket) return;
    platform::closeSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  std::string pending_;
};

}  // namespace arena
