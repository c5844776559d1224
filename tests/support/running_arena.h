// A real arena server on its own thread and an ephemeral port, and a blocking client.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "arena/net/server.h"
#include "arena/sim/game.h"
#include "tests/support/line_client.h"

namespace test_support {

namespace asio = boost::asio;

using arena::Game;
using arena::GameSettings;
using arena::Server;
using arena::ServerOptions;

class RunningArena {
 public:
  RunningArena(const GameSettings& settings, ServerOptions options) : game_(settings) {
    options.port = 0;
    server_.emplace(io_, game_, options, nullptr);
    server_->start();
    thread_ = std::thread([this] { io_.run(); });
  }
  RunningArena(const RunningArena&) = delete;
  RunningArena& operator=(const RunningArena&) = delete;
  ~RunningArena() { stopAndWait(); }

  std::uint16_t port() const { return server_->port(); }

  /// Runs a function on the server's thread and returns its result.
  template <typename F>
  auto inLoop(F f) {
    std::packaged_task<decltype(f(game_, *server_))()> task([&] { return f(game_, *server_); });
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  /// After the server stopped (or through inLoop while it runs).
  const Game& game() const { return game_; }
  void stopAndWait() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] { server_->stop(); });
    thread_.join();
  }

 private:
  Game game_;
  asio::io_context io_;
  std::optional<Server> server_;
  std::thread thread_;
};

}  // namespace test_support
