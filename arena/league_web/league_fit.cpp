/*
 * Keeps a Plackett–Luce fit of a league's games up to date, reading at each look just the games
 * newer than the last one covered. BackgroundFit's thread opens the store read-only, runs
 * LeagueFit::update on it and publishes the result as a fresh immutable snapshot, which latest()
 * hands out. mutex_ guards that snapshot and the two flags but is not held while fitting, so a
 * reader does not wait for a fit.
 */
#include "arena/league_web/league_fit.h"

#include <exception>

#include "arena/tournament/ratings.h"

namespace arena::ladder {

bool LeagueFit::update(LadderStore& store) {
  const std::vector<FinishingOrder> orders = store.finishingOrders(fitted_.lastGame);
  if (orders.empty()) return false;
  for (const FinishingOrder& order : orders) {
    TiedPlacing placing{{}, order.places};
    for (const int entry : order.entries) {
      // Entry ids become dense indexes in the order first seen: ids 7, 3, 7 give 0, 1, 0. emplace
      // leaves a known entry's index alone, so ids_[i] goes on naming item i.
      const auto [at, fresh] = itemOf_.emplace(entry, ids_.size());
      if (fresh) ids_.push_back(entry);
      placing.items.push_back(static_cast<int>(at->second));
    }
    sets_.add(placing);
  }
  strengths_ = sets_.fit(strengths_);
  const std::vector<double> scaled = eloScale(strengths_);
  fitted_.ratings.clear();
  for (std::size_t i = 0; i < ids_.size(); ++i) fitted_.ratings.emplace_back(ids_[i], scaled[i]);
  fitted_.games += static_cast<int>(orders.size());
  // The next update reads on from this id, which relies on the orders coming oldest game first.
  fitted_.lastGame = orders.back().game;
  fitted_.madeAt = std::chrono::system_clock::now();
  return true;
}

std::vector<std::pair<int, double>> plackettLuceFit(LadderStore& store) {
  LeagueFit fit;
  fit.update(store);
  return fit.fitted().ratings;
}

BackgroundFit::BackgroundFit(const std::string& league, std::chrono::milliseconds every)
    : thread_([this, league, every] { run(league, every); }) {}

BackgroundFit::~BackgroundFit() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<const FittedLeague> BackgroundFit::latest() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

void BackgroundFit::poke() {
  {
    const std::lock_guard lock(mutex_);
    // The flag outlasts a fit in progress, so a poke made meanwhile ends the next wait at once.
    poked_ = true;
  }
  wake_.notify_all();
}

void BackgroundFit::publish(FittedLeague fitted) {
  const std::lock_guard lock(mutex_);
  latest_ = std::make_shared<const FittedLeague>(std::move(fitted));
}

void BackgroundFit::run(const std::string& league, std::chrono::milliseconds every) {
  std::unique_ptr<LadderStore> store;
  LeagueFit fit;
  for (;;) {
    try {
      if (!store) store = std::make_unique<LadderStore>(league, Access::ReadOnly);
      // The first look publishes even a league without games: its fit is made, and empty.
      if (fit.update(*store) || !latest()) publish(fit.fitted());
    } catch (const std::exception& error) {
      // What was fitted stands; the page says why it is not newer, and the next look tries again.
      FittedLeague stale = fit.fitted();
      stale.failure = error.what();
      publish(std::move(stale));
      store.reset();
    }
    // Locked only after publishing, since latest() and publish() take this same non-recursive
    // mutex.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, every, [this] { return poked_ || stopping_; });
    if (stopping_) return;
    poked_ = false;
  }
}

}  // namespace arena::ladder
