// The live view over HTTP: the viewer page at "/" and the game as server-sent events at
// "/live". Nothing else is served: no path of a request ever reaches the file system.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "arena/live/live_feed.h"

namespace arena {

struct LiveHttpOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  ///< 0: any free port
  /// Connections being served besides the spectators' streams (page loads, refusals).
  std::size_t spareThreads = 16;
  /// Connections accepted while every thread is busy; beyond, each is answered "503" at once.
  std::size_t waitingConnections = 64;
  /// A spectator that takes nothing of what is sent for this long is dropped.
  int writeTimeoutSeconds = 5;
};

class LiveHttp {
 public:
  /// Binds at once; throws std::runtime_error naming the address when it cannot.
  LiveHttp(LiveFeed& feed, LiveHttpOptions options);
  ~LiveHttp();
  LiveHttp(const LiveHttp&) = delete;
  LiveHttp& operator=(const LiveHttp&) = delete;

  std::uint16_t port() const { return port_; }
  /// Ends every stream and stops serving; waits for the serving threads.
  void stop();

  /// The page in its live form: the replay page, with no replay in it.
  static std::string livePage();

 private:
  class Server;
  LiveFeed& feed_;
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::atomic<bool> listenEnded_{false};  ///< the listening loop returned
  std::thread thread_;
};

}  // namespace arena
