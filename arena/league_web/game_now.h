// The game being played now, for the league's live page. The league says when each game
// starts (with the file its arena writes the replay to) and when it ends; the newest game
// under way is followed through that file into a live feed of its own, and once it ends the
// newest one left is. A page following a game that ends is told so, and comes back for the
// next one, as it does when an arena starts a new game on its address.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arena/live/live_feed.h"
#include "arena/live/replay_tail.h"

namespace arena::ladder {

class GameNow {
 public:
  GameNow();
  /// Ends the game's feed (its pages are told) and the following thread.
  ~GameNow();
  GameNow(const GameNow&) = delete;
  GameNow& operator=(const GameNow&) = delete;

  /// From the league's thread: a game began, its replay at `replay`, or it ended.
  void started(std::uint64_t seed, const std::string& replay);
  void ended(std::uint64_t seed);

  /// The feed of the game followed now (closed once it is over); null before the first.
  std::shared_ptr<LiveFeed> feed() const;

 private:
  struct UnderWay {
    std::uint64_t seed;
    std::string replay;
  };
  struct Followed {
    std::uint64_t seed = 0;
    std::shared_ptr<LiveFeed> feed;
    std::unique_ptr<ReplayTail> tail;
    bool over = false;  ///< the league said it ended: read to the end, then let go
  };

  void run();
  /// Takes up the newest game under way, if none is followed; under mutex_.
  void followNewestLocked();
  /// Reads what the followed game's file gained; lets it go once its game is over.
  void step();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UnderWay> underWay_;  ///< in the order they started
  std::optional<Followed> followed_;
  std::shared_ptr<LiveFeed> current_;  ///< what new pages are given
  bool stopping_ = false;
  std::thread thread_;  // last: it uses the others
};

}  // namespace arena::ladder
