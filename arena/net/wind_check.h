// A network zephy's winds, worked out again: the arena runs zephy's own steering on the
// state block it sent the player and, when the same wind comes out, records the player's
// reasons for the replay; when another wind arrived, it records the mismatch.
#pragma once

#include <optional>

#include "arena/sim/decision.h"
#include "arena/sim/game.h"
#include "arena/sim/zephy_mind.h"

namespace arena {

/// Shared by a server's conversations: a few checks per step, so that any number of
/// players calling themselves zephy cannot slow the game.
class WindCheckBudget {
 public:
  static constexpr int kPerStep = 2;
  /// Whether one more check fits into this step.
  bool take(long long step);

 private:
  long long step_ = -1;
  int used_ = 0;
};

/// One conversation's side: the state block last sent, until the wind that answers it.
class WindCheck {
 public:
  /// Worlds beyond this are not kept or worked out again: the steering's cost grows with
  /// the square of the clouds.
  static constexpr std::size_t kMaxClouds = 1000;

  /// A state block of the game's present step went to `player`.
  void stateSent(const Game& game, int player);
  /// `player`'s wind was accepted: the decision to record, if the player is watched.
  /// Without a budget every wind is worked out.
  std::optional<Decision> windArrived(const Game& game, int player, game::Wind arrived, WindCheckBudget* budget);

 private:
  bool watching_ = false;
  std::optional<SeenWorld> seen_;
  const char* unseen_ = nullptr;  ///< why no block is kept, when none is
};

/// Whether the arena works out a network player's winds again: those that call themselves
/// zephy, when the game records decisions.
bool isWatched(const Game& game, int player);

}  // namespace arena
