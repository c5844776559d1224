// The arena's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arena/net/server.h"
#include "arena/sim/game.h"

namespace arena {

struct ArenaOptions {
  GameSettings game;
  bool seedGiven = false;
  std::vector<Controller> bots;
  ServerOptions server;
  bool bindAny = false;
  std::string replayPath;
  int stepsPerFrame = 5;
  std::string resultsPath;
  std::string viewReplay;  ///< only make the viewer page and chart of this replay
  // Fast headless tournament.
  bool fast = false;
  int games = 100;
  int decisions = 1000;
  int threads = 0;  ///< 0: one per core
};

/// Parses the command line; exits (with --help text or an error) when it is not usable.
ArenaOptions parseOptions(int argc, char** argv);

}  // namespace arena
