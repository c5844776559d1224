/*
 * Runs the steering on the world a player was last shown and compares the result with the wind
 * that came back. stateSent stores a snapshot, or the reason there is none; windArrived uses it up
 * and returns a match, a mismatch or a skipped decision. The budget is passed in from outside, so
 * several checks can draw on one count per step.
 */
#include "arena/net/wind_check.h"

#include <string_view>

#include "arena/net/command.h"
#include "game/protocol.h"

namespace arena {
namespace {

// The wind as it reaches the server when our player sends it: written as the player writes
// it, read as the server reads it.
game::Wind asSent(game::Wind wind) {
  // Both sides of the later comparison have thus been rounded to text alike, which makes exact
  // equality a fair test.
  char line[128];
  const int length = game::formatWindCommand(line, sizeof line, wind.wx, wind.wy);
  const Command command = parseCommand(std::string_view(line, static_cast<std::size_t>(length) - 1));
  return command.kind == Command::Kind::Wind ? command.wind : game::Wind{};
}

Decision skipped(long long step, game::Wind arrived, const char* why) {
  Decision decision;
  decision.step = step;
  decision.check = Decision::Check::Skipped;
  decision.arrived = arrived;
  decision.skipped = why;
  return decision;
}

}  // namespace

bool WindCheckBudget::take(long long step) {
  // Steps are compared for difference, not order: a third take(7) in a row is refused, and take(8)
  // starts again from zero.
  if (step != step_) {
    step_ = step;
    used_ = 0;
  }
  if (used_ >= kPerStep) return false;
  ++used_;
  return true;
}

bool isWatched(const Game& game, int player) {
  const Player& p = game.players()[static_cast<std::size_t>(player)];
  return game.settings().recordDecisions && p.controller == Controller::Network && p.name == game::kPlayerName;
}

void WindCheck::stateSent(const Game& game, int player) {
  watching_ = isWatched(game, player);
  if (!watching_) return;
  seen_.reset();
  unseen_ = nullptr;
  if (game.world().clouds().size() > kMaxClouds) {
    unseen_ = "a world of more than 1000 clouds is not worked out again";
    return;
  }
  seen_ = seenBy(game.world(), game.frame(), game.ownIndex(player));
}

std::optional<Decision> WindCheck::windArrived(const Game& game, int player, game::Wind arrived,
                                               WindCheckBudget* budget) {
  if (!isWatched(game, player)) return std::nullopt;
  if (!watching_) return skipped(game.frame(), arrived, "no state block came before this wind");
  watching_ = false;  // one wind answers one block
  if (!seen_) return skipped(game.frame(), arrived, unseen_);
  // The block is used up before the budget is asked, so a refused check cannot be made up by a
  // later wind.
  const SeenWorld seen = std::move(*seen_);
  seen_.reset();
  if (budget != nullptr && !budget->take(game.frame())) {
    return skipped(seen.step, arrived, "more winds to work out in this step than the arena takes");
  }
  Decision decision = zephyDecision(seen);
  // No wind from the steering counts as a mismatch too.
  if (decision.wind) {
    const game::Wind expected = asSent(*decision.wind);
    if (expected.wx == arrived.wx && expected.wy == arrived.wy) {
      decision.check = Decision::Check::Match;
      return decision;
    }
  }
  // Not the wind our steering would send on that block: none of its reasons are claimed.
  Decision mismatch;
  mismatch.step = seen.step;
  mismatch.check = Decision::Check::Mismatch;
  mismatch.wind = decision.wind;
  mismatch.arrived = arrived;
  return mismatch;
}

}  // namespace arena
