// A scripted game server on its own thread and an ephemeral loopback port: accepts one
// player and runs a script against it.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace test_support {

namespace asio = boost::asio;

/// The server's end of the one connection, as a script sees it.
class ServerSide {
 public:
  explicit ServerSide(asio::ip::tcp::socket peer) : peer_(std::move(peer)) {}

  void send(std::string_view bytes);
  /// The next line without its "\n"; empty once the player has closed.
  std::string readLine();
  /// True when the player closed the connection (a read found its end).
  bool playerClosed() const { return closed_; }
  /// Closes the connection from the server's side.
  void close();

 private:
  asio::ip::tcp::socket peer_;
  std::string pending_;
  bool closed_ = false;
};

class FakeServer {
 public:
  using Script = std::function<void(ServerSide&)>;

  /// Listens on 127.0.0.1 (port 0: any free port) and runs the script for the first player.
  explicit FakeServer(Script script, std::uint16_t port = 0);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  /// Waits for the script to finish.
  ~FakeServer();

  std::string port() const { return std::to_string(port_); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::promise<void> finished_;
  std::thread thread_;
};

}  // namespace test_support
