#include "arena/app/tournament.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "arena/sim/results.h"
#include "arena/sim/rules.h"

namespace arena {

std::vector<Outcome> playOneGame(const GameSettings& settings, const std::vector<Controller>& opponents) {
  Game game(settings);
  game.join("zephy", Controller::Zephy);
  for (std::size_t i = 0; i < opponents.size(); ++i) {
    game.join(std::string(controllerName(opponents[i])) + "-" + std::to_string(i + 1), opponents[i]);
  }
  while (!game.over()) game.step();  // nothing records the game: what happened goes unread
  std::vector<Outcome> outcomes;
  for (const Standing& s : standings(game)) {
    const Player& p = *s.player;
    outcomes.push_back({p.controller, p.alive, double{p.finalMass} / p.startMass, s.place});
  }
  return outcomes;
}

std::vector<std::vector<Outcome>> runTournament(const TournamentSettings& settings) {
  std::vector<std::vector<Outcome>> results(static_cast<std::size_t>(settings.games));
  GameSettings base = settings.game;
  base.durationSeconds = settings.decisions * (kStepSeconds * kStepsPerDecision);
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i = next++; i < settings.games; i = next++) {
      GameSettings one = base;
      one.seed = base.seed + static_cast<std::uint64_t>(i);
      results[static_cast<std::size_t>(i)] = playOneGame(one, settings.opponents);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < std::max(1, settings.threads); ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  return results;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string tournamentTable(const std::vector<std::vector<Outcome>>& games) {
  struct Tally {
    int entries = 0, survived = 0, placeSum = 0;
    std::vector<double> ratios;
  };
  std::map<std::string, Tally> byStrategy;
  for (const auto& game : games) {
    for (const Outcome& o : game) {
      Tally& t = byStrategy[controllerName(o.controller)];
      ++t.entries;
      t.survived += o.survived;
      t.placeSum += o.place;
      t.ratios.push_back(o.massRatio);
    }
  }
  std::string table;
  char line[160];
  std::snprintf(line, sizeof line, "%-9s %7s %9s %14s %11s\n", "strategy", "entries", "survived",
                "median mass x", "mean place");
  table += line;
  for (const auto& [name, t] : byStrategy) {
    std::snprintf(line, sizeof line, "%-9s %7d %9d %14.3f %11.2f\n", name.c_str(), t.entries, t.survived,
                  median(t.ratios), static_cast<double>(t.placeSum) / t.entries);
    table += line;
  }
  return table;
}

}  // namespace arena
