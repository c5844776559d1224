/*
 * Lends each caller one of a fixed pool of read-only stores: page() takes one out under the lock,
 * makes the page with the lock released, then puts it back and wakes a waiter.
 */
#include "arena/league_web/league_site.h"

#include <algorithm>
#include <exception>

#include "arena/league_web/league_pages.h"

namespace arena::ladder {

LeagueSite::LeagueSite(const std::string& league, std::size_t connections, std::chrono::milliseconds fitEvery)
    : fit_(league, fitEvery) {
  // Asking for 0 connections still opens one; with an empty pool page() would wait for ever.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, connections); ++i) {
    free_.push_back(std::make_unique<LadderStore>(league, Access::ReadOnly));
    // Each connection tallies the games once, on its first reading of the entries: here,
    // rather than while a visitor waits.
    free_.back()->entries();
  }
}

std::optional<ServedPage> LeagueSite::page(std::string_view path) {
  std::unique_ptr<LadderStore> store;
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty(); });
    store = std::move(free_.back());
    free_.pop_back();
  }
  std::optional<ServedPage> page;
  try {
    // Held until the page is made, since leaguePage gets only the raw pointer.
    const std::shared_ptr<const FittedLeague> fit = fit_.latest();
    page = leaguePage(*store, path, fit.get());
  } catch (const std::exception& error) {
    // Turned into a page here, so that the store still goes back below.
    page = ServedPage{404, "text/plain; charset=utf-8", std::string("the league cannot say: ") + error.what()};
  }
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(store));
  }
  freed_.notify_one();
  return page;
}

}  // namespace arena::ladder
