// A league played out in memory: entries of known strength, each game's placings drawn from
// a fixed seed, ratings moved as the league moves them (Weng and Lin's Bradley–Terry), several games under way
// at once. For judging matchmaking rules by who they make meet whom.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "arena/ladder/matchmaking.h"
#include "arena/ladder/weng_lin.h"

namespace arena::ladder::simulated {

using Picker = std::function<std::vector<int>(const std::vector<Candidate>& free, const std::vector<int>& busy,
                                              std::size_t seats, const Meetings& meetings)>;

struct LeagueSetup {
  std::vector<double> strengths;  ///< entry i's true strength, on the rating scale
  std::vector<bool> programs;     ///< entry i is a program, else a built-in opponent
  std::size_t seats = 2;
  std::size_t atOnce = 1;  ///< games under way together
  long games = 1000;       ///< games to start
  std::uint64_t seed = 1;
};

struct StartedGame {
  std::vector<int> seated;
  int leastSure = -1;         ///< the active entry with the widest deviation as the game was picked
  int mostSure = -1;          ///< and the one with the narrowest
  std::size_t alongside = 0;  ///< games under way as it started, itself included
};

struct LeagueRun {
  std::vector<StartedGame> games;
  std::vector<Rating> ratings;  ///< after every game has ended
  Meetings meetings;
};

namespace detail {

// A uniform draw in (0, 1) from the generator's bits: the standard distributions differ from
// one library to the next, the generator does not.
inline double uniform(std::mt19937_64& bits) { return (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0; }

// Placings of one game: each entry performs at its strength plus logistic noise (a 200-point
// edge wins a duel about three times in four).
inline std::vector<int> placings(const std::vector<int>& seated, const std::vector<double>& strengths,
                                 std::mt19937_64& bits) {
  std::vector<double> performance;
  performance.reserve(seated.size());
  for (const int id : seated) {
    const double u = uniform(bits);
    performance.push_back(strengths[static_cast<std::size_t>(id)] + 115.0 * std::log(u / (1 - u)));
  }
  std::vector<int> places;
  places.reserve(performance.size());
  for (const double p : performance) {
    places.push_back(1 + static_cast<int>(std::count_if(performance.begin(), performance.end(),
                                                        [p](double other) { return other > p; })));
  }
  return places;
}

inline void finish(const std::vector<int>& seated, const std::vector<double>& strengths, std::vector<Rating>& ratings,
                   std::vector<int>& gamesPlayed, std::mt19937_64& bits) {
  std::vector<Rating> before;
  before.reserve(seated.size());
  for (const int id : seated) before.push_back(ratings[static_cast<std::size_t>(id)]);
  const std::vector<Rating> after = afterGameBradleyTerry(before, placings(seated, strengths, bits));
  for (std::size_t i = 0; i < seated.size(); ++i) {
    ratings[static_cast<std::size_t>(seated[i])] = after[i];
    ++gamesPlayed[static_cast<std::size_t>(seated[i])];
  }
}

}  // namespace detail

/// Plays the league until `setup.games` games have started (or the rule starts none with
/// nothing under way), then lets the games under way end. Games end in an order drawn from
/// the seed, so entries stay busy for different spans.
inline LeagueRun playLeague(const LeagueSetup& setup, const Picker& pick) {
  const std::size_t n = setup.strengths.size();
  std::mt19937_64 bits(setup.seed);
  LeagueRun run;
  run.ratings.assign(n, Rating{});
  std::vector<int> gamesPlayed(n, 0);
  std::vector<std::vector<int>> underWay;
  std::vector<bool> busy(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!setup.programs[i]) run.meetings.opponents.insert(static_cast<int>(i));
  }
  while (static_cast<long>(run.games.size()) < setup.games) {
    std::vector<Candidate> free;
    std::vector<int> busyIds;
    StartedGame game;
    for (std::size_t i = 0; i < n; ++i) {
      const Rating& r = run.ratings[i];
      if (game.leastSure < 0 || r.deviation > run.ratings[static_cast<std::size_t>(game.leastSure)].deviation) {
        game.leastSure = static_cast<int>(i);
      }
      if (game.mostSure < 0 || r.deviation < run.ratings[static_cast<std::size_t>(game.mostSure)].deviation) {
        game.mostSure = static_cast<int>(i);
      }
      if (busy[i]) {
        busyIds.push_back(static_cast<int>(i));
      } else {
        free.push_back({static_cast<int>(i), r.rating, r.deviation, gamesPlayed[i], setup.programs[i]});
      }
    }
    game.seated = underWay.size() < setup.atOnce ? pick(free, busyIds, setup.seats, run.meetings) : std::vector<int>{};
    if (game.seated.size() >= 2) {
      for (const int id : game.seated) busy[static_cast<std::size_t>(id)] = true;
      run.meetings.record(game.seated);
      underWay.push_back(game.seated);
      game.alongside = underWay.size();
      run.games.push_back(game);
      continue;
    }
    if (underWay.empty()) break;
    const std::size_t ends = bits() % underWay.size();
    detail::finish(underWay[ends], setup.strengths, run.ratings, gamesPlayed, bits);
    for (const int id : underWay[ends]) busy[static_cast<std::size_t>(id)] = false;
    underWay.erase(underWay.begin() + static_cast<std::ptrdiff_t>(ends));
  }
  for (const std::vector<int>& seated : underWay)
    detail::finish(seated, setup.strengths, run.ratings, gamesPlayed, bits);
  return run;
}

/// The longest any pair of the n entries (two built-in opponents aside: they need never
/// meet) went without meeting, in games started: between two meetings, before the first
/// (counted from just before game 0), and since the last.
inline long longestWait(const std::vector<StartedGame>& games, const std::vector<bool>& programs) {
  const std::size_t n = programs.size();
  std::vector<std::vector<long>> lastMet(n, std::vector<long>(n, -1));
  long longest = 0;
  for (std::size_t g = 0; g < games.size(); ++g) {
    const std::vector<int>& seated = games[g].seated;
    for (const int a : seated) {
      for (const int b : seated) {
        if (a >= b || !(programs[static_cast<std::size_t>(a)] || programs[static_cast<std::size_t>(b)])) continue;
        long& last = lastMet[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
        longest = std::max(longest, static_cast<long>(g) - last);
        last = static_cast<long>(g);
      }
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (programs[a] || programs[b]) longest = std::max(longest, static_cast<long>(games.size()) - lastMet[a][b]);
    }
  }
  return longest;
}

}  // namespace arena::ladder::simulated
