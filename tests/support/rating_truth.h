// How fast, and how fairly, a rating model finds a league's true order: leagues of entries
// whose strengths are known, games between uniformly drawn seats, and each model's table
// held to the truth by Kendall's τ after every game. Shared by the rating test and
// bench/rating_truth_bench.
//
// Seats are drawn uniformly, whatever the ratings, so every model is told the very same
// games: the models differ only in what they make of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/ladder/glicko.h"
#include "arena/sim/bots.h"
#include "arena/sim/random.h"

namespace test_support {

/// A rating model: ratings after a game, given those before and the places (1 best).
struct RatingModel {
  std::string name;
  std::function<std::vector<arena::ladder::Rating>(const std::vector<arena::ladder::Rating>&, const std::vector<int>&)>
      afterGame;
};
/// Glicko-2 on every pair, Weng–Lin Plackett–Luce, Weng–Lin Bradley–Terry.
std::vector<RatingModel> ratingModels();

/// Plays one game among the seated entries; their places (1 best, equal places a tie) in
/// the seats' order.
using PlayGame = std::function<std::vector<int>(const std::vector<int>& seated, arena::Random& luck)>;

/// Entries of known strength (larger is stronger; equal values are equally strong) and the
/// way their games are played.
struct League {
  std::vector<double> truth;
  PlayGame play;
};

/// Kendall's τ between the true order and the ratings, over the pairs whose truth differs:
/// +1 for each pair the ratings order alike, −1 for each they order the other way, 0 for a
/// tie in the ratings, divided by the number of such pairs.
double kendallTau(const std::vector<double>& truth, const std::vector<double>& ratings);

/// `seats` distinct entries of `entries`, uniformly.
std::vector<int> drawSeats(std::size_t entries, std::size_t seats, arena::Random& luck);

/// Places of one Plackett–Luce game among entries of these log-strengths: the first chosen
/// with probability its strength over all, the next from the rest, and so on.
std::vector<int> plackettLucePlaces(const std::vector<double>& logStrengths, arena::Random& luck);

/// The standard normal's quantile: the x below which a share p of draws falls.
double normalQuantile(double p);

/// Entries whose log-strengths are spread as normal draws of standard deviation `spread`
/// are, evenly: the quantiles at (i + 1/2) / entries, weakest first. Random draws would
/// now and then put two entries so close that no model could tell them apart in any number of
/// games, and the figures would measure that draw. Games are drawn from the Plackett–Luce
/// model with those strengths.
League syntheticLeague(std::size_t entries, double spread);

/// Built-in opponents of these kinds playing real in-process games of `decisions` periods,
/// each game's world drawn from the game's luck. `truth` holds each entry's true strength.
League builtInLeague(const std::vector<arena::Controller>& kinds, std::vector<double> truth, int decisions);

/// The strengths of the kinds (one each, order kept) from the Plackett–Luce fit of a long
/// tournament: `games` real games of `seats` seats drawn uniformly from the kinds, each
/// kind at most once a game.
std::vector<double> builtInStrengths(const std::vector<arena::Controller>& kinds, int games, std::size_t seats,
                                     int decisions, std::uint64_t seed, int threads = 1);

/// For each model, in order: the number of games after which its table's τ stays at or
/// above `target` to the end of `games` games of `seats` seats; -1 when it ends below.
std::vector<int> gamesToOrder(const League& league, const std::vector<RatingModel>& models, std::size_t seats,
                              int games, double target, std::uint64_t seed);

/// Twins of equal strength, one of each pair only ever in games of two, the other also in
/// games of eight among the other "big" twins. For each model: how much wider the big
/// twins' ratings spread than the small twins' (the ratio of their standard deviations; 1
/// is fair) and the mean gap between twins, in rating points, after `games` games.
struct TwinBias {
  double stretch = 0;
  double meanGap = 0;
};
std::vector<TwinBias> twinBias(std::size_t pairs, const std::vector<RatingModel>& models, int games, std::uint64_t seed);

}  // namespace test_support
