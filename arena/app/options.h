// The arena's command line: one set of options for each mode, chosen by --fast, --player,
// --tally and --view (`arena ladder ...` is the league's, ladder_command.h). An option belongs
// to the modes that declare it; given to another, it is refused, naming the modes that take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "arena/app/program_options.h"
#include "arena/net/server.h"
#include "arena/programs/player_program.h"
#include "arena/sim/game.h"

namespace arena {

/// Games of player programs played at the same time by default: they sleep most of the
/// time, so far more than the cores (see the README's figures).
inline constexpr int kDefaultGamesAtOnce = 100;

/// Where a trial writes its files when --replay names no folder.
inline constexpr char kTrialFolder[] = "arena-games";

/// The world and who plays in it: every mode that plays games, or sums them up, takes these.
struct WorldOptions {
  GameSettings game;
  bool seedGiven = false;  ///< else game.seed was drawn at random
  std::vector<Controller> bots;
};

/// A real-time game (no --fast, --player or --view): the server, its sockets and the files it writes.
struct GameOptions : WorldOptions {
  ServerOptions server;
  bool bindAny = false;
  std::string replayPath;  ///< the replay file
  int stepsPerFrame = 5;
  std::optional<std::uint16_t> httpPort;  ///< --http: serve the game live on this port
  std::string resultsPath;
};

/// Games hosted each by a process of its own, their player programs in the sandbox: a
/// tournament's (--fast), a trial's one game, and what a host is given to play.
struct ProgramGamesOptions : WorldOptions {
  int games = 100;
  int decisions = 1000;
  std::vector<std::uint64_t> replaySeeds;  ///< games whose replays go into the folder replayPath
  std::string replayPath;
  int stepsPerFrame = 5;
  std::string resultsPath;
  std::vector<PlayerProgram> programs;
  int atOnce = kDefaultGamesAtOnce;  ///< games at the same time
  std::string programLogDir;
  ProgramBounds bounds;  ///< timeouts and the sandbox's bounds
  std::int64_t lockstepSteps = ServerOptions{}.lockstepSteps;
  /// One game of programs against the opponents that lasts --duration (a trial), not a
  /// tournament's game of whole decisions.
  bool trial = false;
  std::vector<std::string> arguments;  ///< as given, for the hosts
};

/// A fast tournament (--fast): zephy in-process, or the player programs, against --bots.
struct TournamentOptions : ProgramGamesOptions {
  int threads = 0;                      ///< 0: one per core
  std::optional<double> progressAsked;  ///< --progress, when given
};

/// A trial (--player without --fast): one lockstep game of the programs, its replay, page,
/// chart and the programs' logs in the folder replayPath; a tournament of that one game.
struct TrialOptions : ProgramGamesOptions {};

/// A tally (--fast --tally): play nothing, sum up the games of a file as the tournament of the
/// same options would have played them (it takes the tournament's options, so that a driver
/// may hand the shards' options to it unchanged).
struct TallyOptions : TournamentOptions {
  std::string tallyPath;
};

/// --view: draw the page and chart of a replay, or (no replay) write the page that opens any.
struct ViewOptions {
  std::string replayPath;
};

/// --host-game: the arena started again by a tournament or a trial to host one of its games.
struct HostOptions {
  ProgramGamesOptions games;
  int game = 0;                ///< the game's index in the tournament
  bool sharedNetwork = false;  ///< its programs share its network (none of their own here)
  bool leagueGame = false;     ///< a game the league plays and keeps the programs' output of
};

/// A command line that starts nothing: --help (status 0, its text), or one that cannot be
/// used (status 2, the message).
struct Refusal {
  std::string message;
  int status = 2;
};

using ArenaCommand =
    std::variant<Refusal, GameOptions, TournamentOptions, TrialOptions, TallyOptions, ViewOptions, HostOptions>;

/// Parses the command line of every mode but the league's (argv[1] "ladder"): the mode's
/// options, or the refusal. Draws a random seed when none is given.
ArenaCommand parseArenaCommand(int argc, const char* const* argv);

/// Where an option not taken by a mode is taken: "a fast tournament (--fast) or a trial
/// (--player without --fast)"; empty when no mode takes it.
std::string modesTaking(const std::string& option);

}  // namespace arena
