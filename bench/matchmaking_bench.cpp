// Who meets whom in a simulated league: the longest any pair waits to meet, how often the
// least and the most sure entries play, and how well the table ends up ordered, for the
// league's old rule (the least sure program against the closest ratings) and the one that
// also holds every pair to meetingBound. Run: build/bench/matchmaking_bench
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <tuple>
#include <vector>

#include "arena/ladder/matchmaking.h"
#include "tests/support/simulated_league.h"

namespace {

using namespace arena::ladder;

// The rule before meetings were remembered, kept here as the baseline.
std::vector<int> closestToLeastSureProgram(const std::vector<Candidate>& free, const std::vector<int>&,
                                           std::size_t seats, const Meetings&) {
  const auto lessSure = [](const Candidate& a, const Candidate& b) {
    return std::make_tuple(-a.deviation, a.games, a.id) < std::make_tuple(-b.deviation, b.games, b.id);
  };
  std::vector<Candidate> programs;
  std::copy_if(free.begin(), free.end(), std::back_inserter(programs), [](const Candidate& c) { return c.program; });
  if (programs.empty() || seats == 0) return {};
  const Candidate first = *std::min_element(programs.begin(), programs.end(), lessSure);
  std::vector<Candidate> order = free;
  const auto distance = [&first](const Candidate& c) {
    return std::abs(c.rating - first.rating) / std::sqrt(c.deviation * c.deviation + first.deviation * first.deviation);
  };
  std::erase_if(order, [&first](const Candidate& c) { return c.id == first.id; });
  std::stable_sort(order.begin(), order.end(), [&](const Candidate& a, const Candidate& b) {
    const double da = distance(a), db = distance(b);
    if (da != db) return da < db;
    return lessSure(a, b);
  });
  std::vector<int> game{first.id};
  for (std::size_t i = 0; i < order.size() && game.size() < seats; ++i) game.push_back(order[i].id);
  return game;
}

std::vector<int> remembering(const std::vector<Candidate>& free, const std::vector<int>& busy, std::size_t seats,
                             const Meetings& meetings) {
  return pickGame(free, busy, seats, meetings);
}

struct Figures {
  long longestWait = 0;   // the worst over the seeds
  double leastSure = 0;   // share of games seating the least sure entry of the moment
  double mostSure = 0;    // and the most sure
  double misordered = 0;  // share of pairs the final table orders against their strengths
  double alongside = 0;   // games under way as each started, itself included
};

// Entries spread evenly from 1200 to 1800, the last two built-in opponents.
simulated::LeagueSetup leagueOf(std::size_t n, std::size_t seats, std::size_t atOnce, std::uint64_t seed) {
  simulated::LeagueSetup setup;
  for (std::size_t i = 0; i < n; ++i) {
    setup.strengths.push_back(1200 + 600.0 * static_cast<double>(i) / static_cast<double>(n - 1));
    setup.programs.push_back(i + 2 < n);
  }
  setup.seats = seats;
  setup.atOnce = atOnce;
  setup.games = 1000;
  setup.seed = seed;
  return setup;
}

double shareMisordered(const simulated::LeagueRun& run, const std::vector<double>& strengths) {
  long wrong = 0, pairs = 0;
  for (std::size_t a = 0; a < strengths.size(); ++a) {
    for (std::size_t b = a + 1; b < strengths.size(); ++b) {
      ++pairs;
      if ((strengths[a] < strengths[b]) != (run.ratings[a].rating < run.ratings[b].rating)) ++wrong;
    }
  }
  return static_cast<double>(wrong) / static_cast<double>(pairs);
}

Figures measure(const simulated::Picker& rule, std::size_t n, std::size_t seats, std::size_t atOnce) {
  constexpr int kSeeds = 5;
  Figures f;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const simulated::LeagueSetup setup = leagueOf(n, seats, atOnce, static_cast<std::uint64_t>(seed));
    const simulated::LeagueRun run = simulated::playLeague(setup, rule);
    f.longestWait = std::max(f.longestWait, simulated::longestWait(run.games, setup.programs));
    double least = 0, most = 0, alongside = 0;
    for (const simulated::StartedGame& g : run.games) {
      least += std::count(g.seated.begin(), g.seated.end(), g.leastSure) > 0 ? 1 : 0;
      most += std::count(g.seated.begin(), g.seated.end(), g.mostSure) > 0 ? 1 : 0;
      alongside += static_cast<double>(g.alongside);
    }
    const double games = static_cast<double>(std::max<std::size_t>(1, run.games.size()));
    f.leastSure += least / games / kSeeds;
    f.mostSure += most / games / kSeeds;
    f.misordered += shareMisordered(run, setup.strengths) / kSeeds;
    f.alongside += alongside / games / kSeeds;
  }
  return f;
}

}  // namespace

int main() {
  std::printf(
      "1000 games started, 5 seeds; wait: the longest any pair went without meeting (worst seed), in games;\n"
      "least/most: share of games seating the least/most sure entry of the moment (fair: seats/N);\n"
      "wrong: share of pairs the final table orders against their strengths;\n"
      "along: games under way as each started, itself included (at most `at`).\n\n");
  std::printf("%3s %5s %4s %5s | %6s %6s | %5s %5s %5s | %5s %5s %5s | %5s %5s | %5s %5s\n", "N", "seats", "at",
              "bound", "wait", "old", "least", "old", "fair", "most", "old", "fair", "wrong", "old", "along", "old");
  for (const std::size_t n : {5, 9, 16}) {
    for (const std::size_t seats : {2, 3, 4, 6, 8}) {
      if (seats > n) continue;
      for (const std::size_t atOnce : {1, 4}) {
        const Figures before = measure(closestToLeastSureProgram, n, seats, atOnce);
        const Figures after = measure(remembering, n, seats, atOnce);
        const double fair = static_cast<double>(seats) / static_cast<double>(n);
        std::printf(
            "%3zu %5zu %4zu %5ld | %6ld %6ld | %5.2f %5.2f %5.2f | %5.2f %5.2f %5.2f | %5.2f %5.2f | %5.2f %5.2f\n", n,
            seats, atOnce, meetingBound(n, seats), after.longestWait, before.longestWait, after.leastSure,
            before.leastSure, fair, after.mostSure, before.mostSure, fair, after.misordered, before.misordered,
            after.alongside, before.alongside);
      }
    }
  }
  return 0;
}
