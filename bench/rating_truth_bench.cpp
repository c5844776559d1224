// How many games each rating model takes before the league's table, by rating, orders the
// entries as their true strengths do (Kendall's τ at or above 0.9 from then on), and how
// fairly it rates equals that play games of different sizes. Synthetic leagues draw every
// game from the Plackett–Luce model; the built-in league plays real in-process games, its
// truth the Plackett–Luce fit of a long tournament of the same built-ins.
//
// rating_truth_bench [repetitions] [--no-real]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arena/sim/bots.h"
#include "tests/support/rating_truth.h"

namespace {

using test_support::RatingModel;

constexpr double kTarget = 0.9;

// Runs the jobs on every core, each once.
void inParallel(std::size_t jobs, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t j = next++; j < jobs; j = next++) job(j);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

struct Cell {
  std::size_t entries;
  std::size_t seats;
};

// Mean games to the target over the repetitions that reached it, and how many did not.
std::string summary(const std::vector<int>& games) {
  double sum = 0;
  int reached = 0;
  for (const int g : games) {
    if (g < 0) continue;
    sum += g;
    ++reached;
  }
  char text[64];
  const int missed = static_cast<int>(games.size()) - reached;
  if (reached == 0) return "never";
  std::snprintf(text, sizeof text, missed ? "%.0f (%d missed)" : "%.0f", sum / reached, missed);
  return text;
}

void printTable(const char* title, const std::vector<Cell>& cells, const std::vector<RatingModel>& models,
                const std::vector<std::vector<std::vector<int>>>& results) {
  std::printf("\n%s\n%-8s %-6s", title, "entries", "seats");
  for (const RatingModel& m : models) std::printf(" %-18s", m.name.c_str());
  std::printf("\n");
  for (std::size_t c = 0; c < cells.size(); ++c) {
    std::printf("%-8zu %-6zu", cells[c].entries, cells[c].seats);
    for (std::size_t m = 0; m < models.size(); ++m) std::printf(" %-18s", summary(results[c][m]).c_str());
    std::printf("\n");
  }
}

// results[cell][model][repetition]
std::vector<std::vector<std::vector<int>>> measure(const std::vector<Cell>& cells, int repetitions, int games,
                                                   const std::function<test_support::League(const Cell&, int)>& league,
                                                   const std::vector<RatingModel>& models) {
  std::vector<std::vector<std::vector<int>>> results(
      cells.size(),
      std::vector<std::vector<int>>(models.size(), std::vector<int>(static_cast<std::size_t>(repetitions))));
  std::mutex hold;
  inParallel(cells.size() * static_cast<std::size_t>(repetitions), [&](std::size_t job) {
    const std::size_t c = job / static_cast<std::size_t>(repetitions);
    const int r = static_cast<int>(job % static_cast<std::size_t>(repetitions));
    const test_support::League l = league(cells[c], r);
    const std::vector<int> got = test_support::gamesToOrder(l, models, cells[c].seats, games, kTarget, 1000 + r);
    const std::scoped_lock lock(hold);
    for (std::size_t m = 0; m < models.size(); ++m) results[c][m][static_cast<std::size_t>(r)] = got[m];
  });
  return results;
}

std::vector<Cell> grid(const std::vector<std::size_t>& entries, const std::vector<std::size_t>& seats) {
  std::vector<Cell> cells;
  for (const std::size_t e : entries)
    for (const std::size_t s : seats) cells.push_back({e, s});
  return cells;
}

void synthetic(const std::vector<RatingModel>& models, int repetitions) {
  const std::vector<Cell> cells = grid({8, 16}, {2, 3, 4, 6, 8});
  const int games = 6000;
  const auto results = measure(
      cells, repetitions, games, [](const Cell& c, int) { return test_support::syntheticLeague(c.entries, 1.0); },
      models);
  char title[160];
  std::snprintf(
      title, sizeof title,
      "Synthetic Plackett-Luce leagues (log-strengths: normal quantiles, sd 1): mean games to tau >= %.1f for good, "
      "%d repetitions, at most %d games",
      kTarget, repetitions, games);
  printTable(title, cells, models, results);
}

void twins(const std::vector<RatingModel>& models, int repetitions) {
  const int games = 6000;
  std::vector<std::vector<test_support::TwinBias>> runs(static_cast<std::size_t>(repetitions));
  inParallel(runs.size(), [&](std::size_t r) { runs[r] = test_support::twinBias(8, models, games, 50 + r); });
  std::printf(
      "\nTwins of equal strength, 8 pairs: one of each only in games of 2, the other also in games of 8;\n"
      "after %d games, mean over %d repetitions\n%-18s %-28s %s\n",
      games, repetitions, "model", "stretch (sd big / sd small)", "mean |twin gap| (points)");
  for (std::size_t m = 0; m < models.size(); ++m) {
    double stretch = 0, gap = 0;
    for (const auto& run : runs) {
      stretch += run[m].stretch / repetitions;
      gap += run[m].meanGap / repetitions;
    }
    // A model whose ratings ran away has no stretch worth printing.
    if (!(stretch < 1e3))
      std::printf("%-18s %-28s %s\n", models[m].name.c_str(), "diverged", "diverged");
    else
      std::printf("%-18s %-28.2f %.0f\n", models[m].name.c_str(), stretch, gap);
  }
}

void builtIns(const std::vector<RatingModel>& models, int repetitions) {
  using arena::Controller;
  // Drifter is left out: in short games it is as strong as chaser, a pair that no model
  // could order and that would hold every table below 0.9 for good.
  const std::vector<Controller> kinds = {Controller::Idle, Controller::Chaser, Controller::Pilot, Controller::Zephy};
  const int decisions = 150, truthGames = 2000;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::vector<double> strengths =
      test_support::builtInStrengths(kinds, truthGames, 4, decisions, 99, static_cast<int>(threads));
  std::printf("\nBuilt-in opponents, games of %d decisions; truth: the Plackett-Luce fit of %d games of 4 seats\n",
              decisions, truthGames);
  for (std::size_t k = 0; k < kinds.size(); ++k)
    std::printf("  %-8s %.3f\n", arena::controllerName(kinds[k]), strengths[k]);
  // Entries cycle through the kinds, so that each kind has several entries of one strength.
  auto league = [&](const Cell& c, int) {
    std::vector<Controller> entries;
    std::vector<double> truth;
    for (std::size_t e = 0; e < c.entries; ++e) {
      entries.push_back(kinds[e % kinds.size()]);
      truth.push_back(strengths[e % kinds.size()]);
    }
    return test_support::builtInLeague(entries, truth, decisions);
  };
  const std::vector<Cell> cells = grid({8, 16}, {2, 4, 8});
  const int games = 1000;
  const auto results = measure(cells, repetitions, games, league, models);
  char title[200];
  std::snprintf(title, sizeof title,
                "Built-in league (pairs of the same kind not counted): mean games to tau >= %.1f for good, "
                "%d repetitions, at most %d games",
                kTarget, repetitions, games);
  printTable(title, cells, models, results);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 10;
  bool real = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-real") == 0)
      real = false;
    else
      repetitions = std::max(1, std::atoi(argv[i]));
  }
  const std::vector<RatingModel> models = test_support::ratingModels();
  synthetic(models, repetitions);
  twins(models, repetitions);
  if (real) builtIns(models, std::max(2, repetitions / 2));
  return 0;
}
