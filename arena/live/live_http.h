// The live view over HTTP: the viewer page at "/" and the game as server-sent events at
// "/live". Nothing else is served: no path of a request ever reaches the file system.
// Every connection is served on one thread, the view's own or the game server's (the pages
// made elsewhere in the program are made on threads of their own), with fixed limits on
// what a request may hold, how long it may take to arrive and how many connections are
// kept, so that no client, nor many of them, can make the arena's memory grow or keep a
// newcomer out for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "arena/live/live_feed.h"

namespace boost::asio {
class io_context;
}

namespace arena {

/// A page another part of the program serves beside the stream.
struct ServedPage {
  int status = 200;  ///< 200 or 404
  std::string type = "text/html; charset=utf-8";
  std::string body;
};

/// Answers a GET of `path` (the request's path as written, without its query), or nothing
/// for the built-in pages. Called on the page threads, never the serving thread, and on
/// several of them at once: it must be safe to call so, and bounded in what it returns.
using PageSource = std::function<std::optional<ServedPage>(std::string_view path)>;

/// The game a new stream follows: the arena's one game, or the one a league plays now (null:
/// none). Called on the serving thread, once for each stream: it must be quick.
using FeedSource = std::function<std::shared_ptr<LiveFeed>()>;

struct LiveHttpOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  ///< 0: any free port
  /// Connections kept besides the spectators' streams (page loads, requests on their way);
  /// beyond, the one that has waited longest for its request makes room, or the newcomer is
  /// answered "503" at once.
  std::size_t spareConnections = 64;
  /// Connections kept from one address (a /64 for IPv6) besides its streams: a browser opens
  /// six at most, a few tabs or a small shared network a few more. Beyond, the one of them that
  /// has waited longest for its request makes room, or, with each of them being answered, the
  /// newcomer is answered "503" at once. Streams are bounded by the feed's number of spectators.
  std::size_t connectionsPerAddress = 16;
  /// A client that takes nothing of what is sent for this long is dropped.
  int writeTimeoutSeconds = 5;
  /// Asked first for every path but "/live"; empty: the live page at "/" alone.
  PageSource pages{};
  /// Threads that make the pages of `pages`, so that neither the streams nor another
  /// visitor wait while one is made. Pages asked for beyond these wait their turn, a few
  /// dozen at most (beyond, "503" at once); one not made within 10 s is answered "503".
  std::size_t pageThreads = 2;
  /// Said to a spectator that comes when there is no game to follow (it is over, or not yet).
  std::string noGameWhy = "the game is over and the arena is closing\n";
};

class LiveHttp {
 public:
  /// Binds at once and serves on a thread of its own; throws std::runtime_error naming the
  /// address when it cannot bind.
  LiveHttp(LiveFeed& feed, const LiveHttpOptions& options);
  /// The same, for games one after another: each stream follows the game `feeds` gives when
  /// it starts, until that game's feed is closed (the page then comes back for the next).
  LiveHttp(FeedSource feeds, const LiveHttpOptions& options);
  /// Binds at once and serves on `io`, which the caller runs on one thread beside its own
  /// sockets (the game server's). Made, stopped and destroyed on that thread, before `io`
  /// is destroyed; once stopped, `io` is run until it has no work left (io.run() returns:
  /// the streams have sent their end) before this is destroyed.
  LiveHttp(boost::asio::io_context& io, LiveFeed& feed, const LiveHttpOptions& options);
  ~LiveHttp();
  LiveHttp(const LiveHttp&) = delete;
  LiveHttp& operator=(const LiveHttp&) = delete;

  std::uint16_t port() const { return port_; }
  /// Ends every stream (closing the feed of the game now) and stops serving. With a thread
  /// of its own, waits for it; on the caller's io_context, returns at once, the streams
  /// ending as `io` runs on.
  void stop();

  /// The page in its live form: the replay page, with no replay in it.
  static std::string livePage();

 private:
  class Server;
  FeedSource feeds_;
  std::unique_ptr<boost::asio::io_context> ownLoop_;  ///< null on the caller's io_context; outlives server_
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace arena
