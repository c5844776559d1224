// The live view's side of a game: takes the replay's lines as the game makes them, tells
// them on a thread of its own (so that the game's clock never waits for a spectator) and
// hands each spectator its own bounded queue of messages, ready to be sent as server-sent
// events. A spectator that falls behind skips to the present; none is ever buffered
// without limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/replay_decoder.h"
#include "arena/record/replay_writer.h"
#include "arena/record/story.h"

namespace arena {

struct LiveLimits {
  std::size_t maxSpectators = 128;
  /// Messages waiting for one spectator (a frame is one): beyond, it skips to the present.
  std::size_t queuedMessages = 64;
  /// Replay lines waiting to be told: beyond, the live view gives up rather than grow.
  std::size_t inboxBytes = std::size_t{64} << 20;
  /// The strongest winds a newcomer is told of; the page's log keeps as many.
  std::size_t windsTold = 150;
  /// Points of every player's mass over the game so far that a newcomer is told, at most
  /// twice as many: the chart of a page opened late starts at the game's start.
  std::size_t historyPoints = 600;
};

/// One message, as sent: "event: <kind>\ndata: <json>\n\n".
using LiveMessage = std::shared_ptr<const std::string>;

class LiveFeed : public ReplayListener {
 public:
  class Spectator;

  explicit LiveFeed(LiveLimits limits = {});
  ~LiveFeed() override;
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  void replayLine(const std::string& line) override;

  /// A new spectator, whose first message tells the game so far; null when the view is full.
  /// `woken`, when given, is called whenever the spectator has something new to take (a
  /// message, the game so far, its end), so that its stream need not look: from the feed's
  /// thread or from close()'s caller, and under the feed's lock, so it must be quick and must
  /// not call into the feed.
  std::shared_ptr<Spectator> join(std::function<void()> woken = {});
  void leave(const std::shared_ptr<Spectator>& spectator);

  /// Waits until every line so far is told and every spectator has taken its messages,
  /// at most `grace`: the game's end is worth a moment, a stalled spectator is not.
  void drain(std::chrono::milliseconds grace);
  /// Ends every spectator's stream once it has taken what it holds.
  void close();
  /// Whether close() was called (or the view gave up): join() takes nobody any more.
  bool closed() const;

  struct Counts {
    std::size_t spectators = 0;
    std::uint64_t skips = 0;   ///< times a spectator fell behind and skipped to the present
    std::uint64_t frames = 0;  ///< frames told
    bool gaveUp = false;       ///< the inbox overflowed: the view stopped following the game
  };
  Counts counts() const;
  /// This game's name for the page: a new game on the same address is told apart by it.
  const std::string& gameId() const { return gameId_; }

 private:
  struct Line {
    std::string text;
    std::int64_t madeMs;  ///< wall clock when the game made it
  };

  void run();
  void tell(const Line& line);
  void publishLocked(const LiveMessage& message, std::vector<std::shared_ptr<Spectator>>& woken);
  static void wake(const std::vector<std::shared_ptr<Spectator>>& woken);
  void closeLocked();
  LiveMessage snapshotLocked();
  void keepWinds(nlohmann::json& winds);
  void remember(std::size_t k, const nlohmann::json& frame);

  const LiveLimits limits_;
  const std::string gameId_;

  // The inbox, between the game's thread and the telling thread.
  std::mutex inboxMutex_;
  std::condition_variable inboxReady_;
  std::deque<Line> inbox_;
  std::size_t inboxBytes_ = 0;
  bool telling_ = false;  ///< a line is out of the inbox and being told
  bool stopping_ = false;
  bool gaveUp_ = false;

  // What is told, and the spectators; under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable drained_;  ///< a spectator emptied its queue; drain() waits on it
  nlohmann::json header_;
  std::optional<StoryTeller> teller_;
  std::optional<ReplayDecoder> decoder_;
  bool broken_ = false;                              ///< a frame did not follow from those before: no more are told
  nlohmann::json events_ = nlohmann::json::array();  ///< every event but the winds
  nlohmann::json winds_ = nlohmann::json::array();   ///< the strongest winds so far
  std::map<int, nlohmann::json> lastDecision_;
  nlohmann::json lastFrame_;  ///< {"k", "f"} or null
  /// Every stride-th frame as [k, time, [mass of each player by id, null before it came]];
  /// the stride doubles whenever the points reach twice historyPoints.
  nlohmann::json history_ = nlohmann::json::array();
  std::size_t historyStride_ = 1;
  nlohmann::json results_;
  LiveMessage snapshot_;  ///< the cached "hello" for the state above, or null
  std::set<std::shared_ptr<Spectator>> spectators_;
  Counts counts_;
  bool closed_ = false;

  std::thread thread_;
};

class LiveFeed::Spectator {
 public:
  enum class Got { Message, Nothing, End };
  /// The next message to send, waiting at most `wait` for one.
  Got next(std::chrono::milliseconds wait, LiveMessage& message);

 private:
  friend class LiveFeed;
  Spectator(LiveFeed& feed, std::function<void()> woken) : feed_(feed), woken_(std::move(woken)) {}
  void wake();
  LiveFeed& feed_;
  /// Called whenever it has something new to take, besides ready_ (may be empty).
  const std::function<void()> woken_;
  // Its own wake-up, so that a frame wakes each spectator's thread once and no other.
  std::condition_variable ready_;
  std::deque<LiveMessage> queue_;  ///< under the feed's mutex
  bool needsHello_ = true;         ///< its next message is the game so far
};

}  // namespace arena
