// The league's pages as the live view's server serves them: made on its page threads, each
// from a database connection of its own (the database in WAL lets them read while the games
// are recorded), and "/fit" from the fit a thread of its own keeps, so that no page waits
// for another's work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena/ladder/ladder_store.h"
#include "arena/league_web/league_fit.h"
#include "arena/live/live_http.h"

namespace arena::ladder {

class LeagueSite {
 public:
  /// Opens `connections` connections to the league's database (throws as LadderStore does)
  /// and starts its fit, which looks for new games every `fitEvery`.
  LeagueSite(const std::string& league, std::size_t connections,
             std::chrono::milliseconds fitEvery = std::chrono::seconds(1));

  /// The page of `path`, as leaguePage makes it; a page the league cannot make says why.
  /// Safe from as many threads at once as there are connections (more wait for one).
  std::optional<ServedPage> page(std::string_view path);

  BackgroundFit& fit() { return fit_; }

 private:
  BackgroundFit fit_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<LadderStore>> free_;  ///< the connections no page uses now
};

}  // namespace arena::ladder
