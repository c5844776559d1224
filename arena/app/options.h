// The arena's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/app/program_options.h"
#include "arena/net/server.h"
#include "arena/programs/player_program.h"
#include "arena/programs/sandbox.h"
#include "arena/sim/game.h"

namespace arena {

struct ArenaOptions {
  GameSettings game;
  bool seedGiven = false;
  std::vector<Controller> bots;
  ServerOptions server;
  bool bindAny = false;
  std::string replayPath;  ///< the replay file; with --fast, the folder for the replays of replaySeeds
  int stepsPerFrame = 5;
  std::optional<std::uint16_t> httpPort;  ///< --http: serve the game live on this port
  std::string resultsPath;
  std::string viewReplay;               ///< only make the viewer page and chart of this replay
  bool viewOpening = false;             ///< --view without a replay: only write the page that opens any
  std::optional<double> progressAsked;  ///< --progress, when given
  // Fast headless tournament.
  bool fast = false;
  int games = 100;
  int decisions = 1000;
  int threads = 0;                         ///< 0: one per core
  std::vector<std::uint64_t> replaySeeds;  ///< games whose replays go into the folder replayPath
  // Tournaments between player programs (--player), each game in a host process of its own.
  std::vector<PlayerProgram> programs;
  /// --player without --fast: one lockstep game of the programs against the opponents, its
  /// replay, page, chart and the programs' logs in the folder replayPath.
  bool trial = false;
  int atOnce = 0;  ///< games at the same time (0: the default)
  std::string programLogDir;
  ProgramBounds bounds;                ///< timeouts and the sandbox's bounds
  std::optional<int> hostGame;         ///< this process hosts that game of the tournament
  bool hostSharedNetwork = false;      ///< and its programs share its network (none of their own here)
  bool leagueGame = false;             ///< a game the league plays and keeps the programs' output of
  std::string tallyPath;               ///< play nothing: sum up the games of this file
  std::vector<std::string> arguments;  ///< as given, for the hosts
};

/// Games of player programs played at the same time by default: they sleep most of the
/// time, so far more than the cores (see the README's figures).
inline constexpr int kDefaultGamesAtOnce = 100;

/// Where a trial writes its files when --replay names no folder.
inline constexpr char kTrialFolder[] = "arena-games";

/// Parses the command line; exits (with --help text, or with status 2 and a message) when it
/// is not usable, also when an option would do nothing in the mode asked for.
ArenaOptions parseOptions(int argc, char** argv);

}  // namespace arena
