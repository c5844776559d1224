/*
 * A game passes through here as two parallel lists, entry numbers by seat and places by seat,
 * while truths and rating tables are indexed by entry number. gamesToOrder and twinBias carry one
 * random generator through a whole run, so the order of draws is part of the result: seats first,
 * then the game. Each game's places go to all models before the next is drawn. builtInStrengths
 * instead gives each game its own generator, which lets threads share the work without changing
 * the outcome.
 */
#include "tests/support/rating_truth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>
#include <utility>

#include "arena/ladder/weng_lin.h"
#include "arena/record/results.h"
#include "arena/sim/game.h"
#include "arena/tournament/ratings.h"
#include "arena/tournament/seating.h"
#include "arena/tournament/tournament.h"

namespace test_support {
namespace {

using arena::ladder::Rating;

std::vector<Rating> seatedRatings(const std::vector<Rating>& table, const std::vector<int>& seated) {
  std::vector<Rating> out;
  out.reserve(seated.size());
  for (const int e : seated) out.push_back(table[static_cast<std::size_t>(e)]);
  return out;
}

// Rates the whole game from copies of the ratings before it, then writes back by seat, so no entry
// is rated against an opponent's already updated value. Entries in `seated` must be distinct, or
// the later seat's result would overwrite the earlier one's.
void playInto(const RatingModel& model, std::vector<Rating>& table, const std::vector<int>& seated,
              const std::vector<int>& places) {
  const std::vector<Rating> after = model.afterGame(seatedRatings(table, seated), places);
  for (std::size_t i = 0; i < seated.size(); ++i) table[static_cast<std::size_t>(seated[i])] = after[i];
}

std::vector<double> ratingsOf(const std::vector<Rating>& table) {
  std::vector<double> out;
  out.reserve(table.size());
  for (const Rating& r : table) out.push_back(r.rating);
  return out;
}

// One real game of built-ins; places in the seats' order.
std::vector<int> playBuiltIns(const std::vector<arena::Controller>& kinds, const std::vector<int>& seated,
                              int decisions, std::uint64_t seed) {
  arena::GameSettings settings;
  settings.seed = seed;
  settings.durationSeconds = arena::gameSeconds(decisions);
  settings.recordDecisions = false;
  arena::Game game(settings);
  std::vector<arena::Seat> seats;
  seats.reserve(seated.size());
  for (const int e : seated) seats.push_back({"entry-" + std::to_string(e), kinds[static_cast<std::size_t>(e)]});
  arena::seatPlayers(game, seats);
  while (!game.over()) game.step();
  std::vector<int> places(seated.size(), 0);
  // A standing names its player by address, so the position of that address in the game's own list
  // gives the seat. This holds while players are listed in the order they were seated, and
  // `players` must stay a reference: a copy would have other addresses.
  for (const arena::Standing& s : arena::standings(game)) {
    const auto& players = game.players();
    const auto at = std::find_if(players.begin(), players.end(), [&](const arena::Player& p) { return &p == s.player; });
    places[static_cast<std::size_t>(at - players.begin())] = s.place;
  }
  return places;
}

// Divides by the number of values, not one less. An empty list gives NaN.
double standardDeviation(const std::vector<double>& values) {
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

}  // namespace

std::vector<RatingModel> ratingModels() {
  return {
      {"glicko2-pairs", [](const auto& before, const auto& places) { return arena::ladder::afterGame(before, places); }},
      {"weng-lin-pl", arena::ladder::afterGamePlackettLuce},
      {"weng-lin-bt", arena::ladder::afterGameBradleyTerry},
  };
}

// For truth {1, 2, 3} and ratings {1500, 1700, 1600}, two pairs agree and one does not, so the
// result is (1 + 1 - 1) / 3, about 0.33. With no pair of differing truth it is 0.
double kendallTau(const std::vector<double>& truth, const std::vector<double>& ratings) {
  double sum = 0;
  int pairs = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    for (std::size_t j = i + 1; j < truth.size(); ++j) {
      if (truth[i] == truth[j]) continue;
      ++pairs;
      const double agree = (truth[i] - truth[j]) * (ratings[i] - ratings[j]);
      sum += agree > 0 ? 1 : agree < 0 ? -1 : 0;
    }
  }
  return pairs == 0 ? 0 : sum / pairs;
}

// Needs seats <= entries; one more would take a remainder by zero. With 5 entries, 2 seats and
// draws 7 and 4, the first step swaps positions 0 and 2 (7 % 5), the second leaves position 1 in
// place (4 % 4), and the seats are {2, 1}.
std::vector<int> drawSeats(std::size_t entries, std::size_t seats, arena::Random& luck) {
  std::vector<int> all(entries);
  std::iota(all.begin(), all.end(), 0);
  // The first `seats` steps of a Fisher–Yates shuffle.
  for (std::size_t i = 0; i < seats; ++i) {
    const std::size_t j = i + static_cast<std::size_t>(luck.next() % (entries - i));
    std::swap(all[i], all[j]);
  }
  all.resize(seats);
  return all;
}

std::vector<int> plackettLucePlaces(const std::vector<double>& logStrengths, arena::Random& luck) {
  // An exponential race: the entry of strength λ finishes at an exponential time of rate λ,
  // and the order of finishing is the Plackett–Luce order.
  std::vector<std::pair<double, std::size_t>> finish;
  for (std::size_t i = 0; i < logStrengths.size(); ++i) {
    // Dividing by the strength, here multiplying by exp(-log strength), makes strong entries
    // finish sooner: at a draw of 0.5, strength 1 takes 0.69 and strength 2 takes 0.35. Using 1 -
    // u turns a draw of 0 into time 0 instead of an infinite one.
    finish.push_back({-std::log(1 - luck.unit()) * std::exp(-logStrengths[i]), i});
  }
  // Equal times fall back on the seat index, so the places are always distinct.
  std::sort(finish.begin(), finish.end());
  std::vector<int> places(logStrengths.size());
  for (std::size_t rank = 0; rank < finish.size(); ++rank) places[finish[rank].second] = static_cast<int>(rank) + 1;
  return places;
}

double normalQuantile(double p) {
  // Bisection on the normal's distribution function, Φ(x) = erfc(−x/√2)/2.
  double low = -10, high = 10;
  // A hundred halvings shrink the bracket of width 20 below what a double can resolve. The answer
  // stays within -10 and 10 even for p of 0 or 1.
  for (int i = 0; i < 100; ++i) {
    const double mid = (low + high) / 2;
    (std::erfc(-mid / std::numbers::sqrt2) / 2 < p ? low : high) = mid;
  }
  return (low + high) / 2;
}

League syntheticLeague(std::size_t entries, double spread) {
  std::vector<double> truth(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    // The half keeps p away from 0 and 1. Four entries take the quantiles at 0.125, 0.375, 0.625
    // and 0.875, about -1.15, -0.32, 0.32 and 1.15, times the spread.
    truth[i] = spread * normalQuantile((static_cast<double>(i) + 0.5) / static_cast<double>(entries));
  }
  // The function holds its own copy of the strengths, so it outlives this call and ignores later
  // changes to the league's `truth`.
  PlayGame play = [truth](const std::vector<int>& seated, arena::Random& gameLuck) {
    std::vector<double> strengths;
    strengths.reserve(seated.size());
    for (const int e : seated) strengths.push_back(truth[static_cast<std::size_t>(e)]);
    return plackettLucePlaces(strengths, gameLuck);
  };
  return {truth, std::move(play)};
}

League builtInLeague(const std::vector<arena::Controller>& kinds, std::vector<double> truth, int decisions) {
  PlayGame play = [kinds, decisions](const std::vector<int>& seated, arena::Random& luck) {
    return playBuiltIns(kinds, seated, decisions, luck.next());
  };
  return {std::move(truth), std::move(play)};
}

std::vector<double> builtInStrengths(const std::vector<arena::Controller>& kinds, int games, std::size_t seats,
                                     int decisions, std::uint64_t seed, int threads) {
  std::vector<arena::Placing> placings(static_cast<std::size_t>(games));
  std::atomic<int> next{0};
  auto worker = [&] {
    // The atomic counter hands each game number to one worker, which writes just that game's slot
    // in the presized `placings`; no lock is needed.
    for (int g = next++; g < games; g = next++) {
      // Seeding by game number, not by thread, gives the same placings whatever the thread count.
      arena::Random luck(seed + static_cast<std::uint64_t>(g) * 0x9E3779B97F4A7C15ull);
      const std::vector<int> seated = drawSeats(kinds.size(), seats, luck);
      const std::vector<int> places = playBuiltIns(kinds, seated, decisions, luck.next());
      std::vector<std::size_t> order(seated.size());
      std::iota(order.begin(), order.end(), 0);
      // Turns places by seat into entries from best to worst, ties in seat order: seated {4, 0, 2}
      // with places {2, 1, 2} becomes {0, 4, 2}.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
      arena::Placing& placing = placings[static_cast<std::size_t>(g)];
      for (const std::size_t i : order) placing.push_back(seated[i]);
    }
  };
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread works too.
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return arena::plackettLuce(placings, kinds.size());
}

std::vector<int> gamesToOrder(const League& league, const std::vector<RatingModel>& models, std::size_t seats,
                              int games, double target, std::uint64_t seed) {
  arena::Random luck(seed);
  std::vector<std::vector<Rating>> tables(models.size(), std::vector<Rating>(league.truth.size()));
  std::vector<int> holdsSince(models.size(), -1);  // the first game of the latest run at or above target
  for (int g = 1; g <= games; ++g) {
    const std::vector<int> seated = drawSeats(league.truth.size(), seats, luck);
    const std::vector<int> places = league.play(seated, luck);
    for (std::size_t m = 0; m < models.size(); ++m) {
      playInto(models[m], tables[m], seated, places);
      const bool holds = kendallTau(league.truth, ratingsOf(tables[m])) >= target;
      // A single drop below the target discards the run so far: held from game 40, lost at 55 and
      // regained at 60 for good, the answer is 60.
      if (!holds)
        holdsSince[m] = -1;
      else if (holdsSince[m] < 0)
        holdsSince[m] = g;
    }
  }
  return holdsSince;
}

std::vector<TwinBias> twinBias(std::size_t pairs, const std::vector<RatingModel>& models, int games, std::uint64_t seed) {
  // Entries 0..pairs-1 are the small twins, pairs..2·pairs-1 the big ones.
  League league = syntheticLeague(pairs, 1.0);
  std::vector<double> truth = league.truth;
  truth.insert(truth.end(), league.truth.begin(), league.truth.end());
  arena::Random luck(seed ^ 0x5bd1e995u);
  std::vector<std::vector<Rating>> tables(models.size(), std::vector<Rating>(truth.size()));
  const std::size_t bigSeats = std::min<std::size_t>(8, pairs);
  for (int g = 0; g < games; ++g) {
    // Even games are duels among all entries, odd ones larger games among the big twins, whose
    // drawn numbers are then shifted up by `pairs`.
    std::vector<int> seated = drawSeats(g % 2 == 0 ? truth.size() : pairs, g % 2 == 0 ? 2 : bigSeats, luck);
    if (g % 2 != 0) {
      for (int& e : seated) e += static_cast<int>(pairs);
    }
    // The league's own play function knows just the first `pairs` strengths, so games here are
    // drawn from the doubled list.
    std::vector<double> strengths;
    strengths.reserve(seated.size());
    for (const int e : seated) strengths.push_back(truth[static_cast<std::size_t>(e)]);
    const std::vector<int> places = plackettLucePlaces(strengths, luck);
    for (std::size_t m = 0; m < models.size(); ++m) playInto(models[m], tables[m], seated, places);
  }
  std::vector<TwinBias> bias;
  for (const std::vector<Rating>& table : tables) {
    const std::vector<double> all = ratingsOf(table);
    const std::vector<double> small(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(pairs));
    const std::vector<double> big(all.begin() + static_cast<std::ptrdiff_t>(pairs), all.end());
    double gap = 0;
    for (std::size_t i = 0; i < pairs; ++i) gap += std::abs(big[i] - small[i]);
    // Needs small twins whose ratings already differ: while they are all equal, the ratio divides
    // by zero.
    bias.push_back({standardDeviation(big) / standardDeviation(small), gap / static_cast<double>(pairs)});
  }
  return bias;
}

}  // namespace test_support
