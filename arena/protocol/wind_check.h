// A network zephy's winds, worked out again: the arena runs zephy's own steering on the
// state block it sent the player and, when the same wind comes out, records the player's
// reasons for the replay; when another wind arrived, it records the mismatch.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "arena/sim/decision.h"
#include "arena/sim/game.h"
#include "arena/sim/zephy_mind.h"

namespace arena {

/// A wind to work out again: who sent it, on what block, and what arrived.
struct PendingCheck {
  int player = -1;
  SeenWorld seen;
  game::Wind arrived;
};

/// The steering on the block, compared with the wind that arrived.
Decision workOut(const PendingCheck& check);

/// One conversation's side: the state block last sent, until the wind that answers it.
class WindCheck {
 public:
  /// Worlds beyond this are not kept: a block is copied for every watched player.
  static constexpr std::size_t kMaxClouds = 1000;

  /// A state block of the game's present step went to `player`.
  void stateSent(const Game& game, int player);
  /// `player`'s wind was accepted. Nothing when the player is not watched; a decision to
  /// record at once when there is nothing to work out; else the check to work out.
  std::variant<std::monostate, Decision, PendingCheck> windArrived(const Game& game, int player, game::Wind arrived);

 private:
  bool watching_ = false;
  std::optional<SeenWorld> seen_;
  const char* unseen_ = nullptr;  ///< why no block is kept, when none is
};

/// Whether the arena works out a network player's winds again: those that call themselves
/// zephy, when the game records decisions.
bool isWatched(const Game& game, int player);

/// Works checks out on a thread of its own: in a crowded world one check costs the
/// steering's full time (half a second at 1,000 clouds), which the game's clock must not
/// wait for. A few at a time: beyond that they are recorded as skipped at once.
class WindCheckWorker {
 public:
  static constexpr std::size_t kQueued = 4;

  WindCheckWorker();
  ~WindCheckWorker();
  WindCheckWorker(const WindCheckWorker&) = delete;
  WindCheckWorker& operator=(const WindCheckWorker&) = delete;

  /// Queues the check; false (and nothing queued) when kQueued are waiting or at work.
  bool submit(PendingCheck check);
  /// The checks done since the last call, each with its player, in the order queued.
  std::vector<std::pair<int, Decision>> takeDone();
  /// Waits until every queued check is done.
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PendingCheck> queued_;
  std::size_t working_ = 0;
  std::vector<std::pair<int, Decision>> done_;
  bool stopping_ = false;
  std::thread thread_;
};

/// A decision recorded at once for a wind that is not worked out again.
Decision skippedCheck(long long step, game::Wind arrived, const char* why);

}  // namespace arena
