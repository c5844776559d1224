// Fast headless play: many seeded games of zephy's own steering against the built-in
// opponents, no sockets and no waiting, summed up per strategy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arena/sim/game.h"

namespace arena {

struct TournamentSettings {
  GameSettings game;          ///< seed of the first game; game i uses seed + i
  std::vector<Controller> opponents;
  int games = 100;
  int decisions = 1000;       ///< each game lasts this many 0.801 s periods
  int threads = 1;
};

struct Outcome {
  Controller controller;
  bool survived;
  double massRatio;  ///< final mass over starting mass
  int place;
};

/// Plays one game to its end: zephy plus the opponents.
std::vector<Outcome> playOneGame(const GameSettings& settings, const std::vector<Controller>& opponents);

/// Every game's outcomes, in game order (whatever the number of threads).
std::vector<std::vector<Outcome>> runTournament(const TournamentSettings& settings);

/// The middle value, or the mean of the two middle values of an even count; 0 for none.
double median(std::vector<double> values);

/// One row per strategy: games played, survived, median final/start mass, mean place.
std::string tournamentTable(const std::vector<std::vector<Outcome>>& games);

}  // namespace arena
