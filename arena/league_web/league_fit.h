// The Plackett–Luce fit of every game a league has recorded (the model of a tournament's
// table, ratings.h), kept from one look to the next: the games recorded since are read alone
// and added to the choices it holds, and the fit starts from the last one. The pages serve
// the newest fit a thread of its own keeps, and never wait for one to be made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arena/ladder/ladder_store.h"
#include "arena/tournament/choice_sets.h"

namespace arena::ladder {

/// A fit of a league's games, and what it covers.
struct FittedLeague {
  /// Each entry's strength on the Elo-like scale (400·log10, mean 0), by entry id, in the
  /// order the games first seated them; entries without games have none.
  std::vector<std::pair<int, double>> ratings;
  int games = 0;     ///< the recorded games it covers
  int lastGame = 0;  ///< the newest of them, by id
  std::chrono::system_clock::time_point madeAt{};
  std::string failure;  ///< why the games since could not be read, if they could not
};

class LeagueFit {
 public:
  /// Reads the games recorded since the last call and, if there are any, fits again from
  /// the last fit. True when it did.
  bool update(LadderStore& store);
  const FittedLeague& fitted() const { return fitted_; }

 private:
  ChoiceSets sets_;
  std::map<int, std::size_t> itemOf_;  ///< entry id -> its index in the fit
  std::vector<int> ids_;
  std::vector<double> strengths_;  ///< the last fit's, where the next one starts
  FittedLeague fitted_;
};

/// Each entry's Plackett–Luce strength fitted to every recorded game, made now (what
/// `arena ladder fit` prints).
std::vector<std::pair<int, double>> plackettLuceFit(LadderStore& store);

/// The league's fit kept up to date on a thread of its own, from a connection of its own
/// (the database in WAL lets it read while games are recorded): it looks for new games
/// every `every`, and at once when poked.
class BackgroundFit {
 public:
  explicit BackgroundFit(const std::string& league, std::chrono::milliseconds every = std::chrono::seconds(1));
  ~BackgroundFit();
  BackgroundFit(const BackgroundFit&) = delete;
  BackgroundFit& operator=(const BackgroundFit&) = delete;

  /// The newest fit; null until the first is made.
  std::shared_ptr<const FittedLeague> latest() const;
  /// Looks for new games now rather than at the next look.
  void poke();

 private:
  void run(const std::string& league, std::chrono::milliseconds every);
  void publish(FittedLeague fitted);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool poked_ = false, stopping_ = false;
  std::shared_ptr<const FittedLeague> latest_;
  std::thread thread_;  // last: it uses the others
};

}  // namespace arena::ladder
