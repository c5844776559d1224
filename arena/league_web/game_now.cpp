#include "arena/league_web/game_now.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace arena::ladder {

namespace {
// How often the followed game's file is looked at: a frame is made every 100 ms of game time.
constexpr auto kLook = std::chrono::milliseconds(50);
// The end of a game is worth a moment to its pages; a page that takes nothing is not.
constexpr auto kEndGrace = std::chrono::milliseconds(1000);
}  // namespace

GameNow::GameNow() : thread_([this] { run(); }) {}

GameNow::~GameNow() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (followed_) followed_->feed->close();
}

void GameNow::started(std::uint64_t seed, const std::string& replay) {
  {
    const std::lock_guard lock(mutex_);
    underWay_.push_back({seed, replay});
  }
  changed_.notify_all();
}

void GameNow::ended(std::uint64_t seed) {
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(underWay_, [seed](const UnderWay& game) { return game.seed == seed; });
    if (followed_ && followed_->seed == seed) followed_->over = true;
  }
  changed_.notify_all();
}

std::shared_ptr<LiveFeed> GameNow::feed() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

void GameNow::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    followNewestLocked();
    lock.unlock();
    step();
    lock.lock();
    changed_.wait_for(lock, kLook);
  }
}

void GameNow::followNewestLocked() {
  if (followed_ || underWay_.empty()) return;
  Followed next;
  next.seed = underWay_.back().seed;
  next.feed = std::make_shared<LiveFeed>();
  next.tail = std::make_unique<ReplayTail>(underWay_.back().replay, *next.feed);
  current_ = next.feed;
  followed_ = std::move(next);
}

// Only this thread changes followed_ but for its `over`, read under the lock.
void GameNow::step() {
  if (!followed_) return;
  bool over = false;
  {
    const std::lock_guard lock(mutex_);
    over = followed_->over;
  }
  // Once the league has said the game is over, its arena has ended: this read reaches the end.
  followed_->tail->poll();
  if (!over) return;
  followed_->feed->drain(kEndGrace);
  followed_->feed->close();
  const std::lock_guard lock(mutex_);
  followed_.reset();  // current_ stays: new pages are told the game is over, until the next
}

}  // namespace arena::ladder
