#include "arena/protocol/wind_check.h"

#include <string_view>

#include "arena/protocol/command.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

// The wind as it reaches the server when our player sends it: written as the player writes
// it, read as the server reads it.
game::Wind asSent(game::Wind wind) {
  char line[128];
  const int length = game::formatWindCommand(line, sizeof line, wind.wx, wind.wy);
  const Command command = parseCommand(std::string_view(line, static_cast<std::size_t>(length) - 1));
  return command.kind == Command::Kind::Wind ? command.wind : game::Wind{};
}

}  // namespace

Decision skippedCheck(long long step, game::Wind arrived, const char* why) {
  Decision decision;
  decision.step = step;
  decision.check = Decision::Check::Skipped;
  decision.arrived = arrived;
  decision.skipped = why;
  return decision;
}

Decision workOut(const PendingCheck& check) {
  Decision decision = zephyDecision(check.seen);
  if (decision.wind) {
    const game::Wind expected = asSent(*decision.wind);
    if (expected.wx == check.arrived.wx && expected.wy == check.arrived.wy) {
      decision.check = Decision::Check::Match;
      return decision;
    }
  }
  // Not the wind our steering sends on that block: none of its reasons are claimed.
  Decision mismatch;
  mismatch.step = check.seen.step;
  mismatch.check = Decision::Check::Mismatch;
  mismatch.wind = decision.wind;
  mismatch.arrived = check.arrived;
  return mismatch;
}

bool isWatched(const Game& game, int player) {
  const Player& p = game.players()[static_cast<std::size_t>(player)];
  return game.settings().recordDecisions && p.controller == Controller::Network && p.name == game::kPlayerName;
}

void WindCheck::stateSent(const Game& game, int player) {
  watching_ = isWatched(game, player);
  seen_.reset();
  unseen_ = nullptr;
  if (!watching_) return;
  if (game.world().clouds().size() > kMaxClouds) {
    unseen_ = "a world of more than 1000 clouds is not worked out again";
    return;
  }
  seen_ = seenBy(game.world(), game.frame(), game.ownIndex(player));
}

std::variant<std::monostate, Decision, PendingCheck> WindCheck::windArrived(const Game& game, int player,
                                                                            game::Wind arrived) {
  if (!isWatched(game, player)) return std::monostate{};
  if (!watching_) return skippedCheck(game.frame(), arrived, "no state block came before this wind");
  watching_ = false;  // one wind answers one block
  if (!seen_) return skippedCheck(game.frame(), arrived, unseen_);
  PendingCheck check{player, std::move(*seen_), arrived};
  seen_.reset();
  return check;
}

WindCheckWorker::WindCheckWorker() : thread_([this] { run(); }) {}

WindCheckWorker::~WindCheckWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WindCheckWorker::submit(PendingCheck check) {
  {
    const std::lock_guard lock(mutex_);
    if (queued_.size() + working_ >= kQueued) return false;
    queued_.push_back(std::move(check));
  }
  changed_.notify_all();
  return true;
}

std::vector<std::pair<int, Decision>> WindCheckWorker::takeDone() {
  const std::lock_guard lock(mutex_);
  std::vector<std::pair<int, Decision>> done;
  done.swap(done_);
  return done;
}

void WindCheckWorker::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && working_ == 0; });
}

void WindCheckWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    PendingCheck check = std::move(queued_.front());
    queued_.pop_front();
    ++working_;
    lock.unlock();
    Decision decision = workOut(check);
    lock.lock();
    --working_;
    done_.emplace_back(check.player, std::move(decision));
    changed_.notify_all();
  }
}

}  // namespace arena
