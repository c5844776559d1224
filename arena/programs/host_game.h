// One game of a tournament between player programs, hosted in this process: the arena's
// lockstep server, the built-in opponents, and the programs, all started at once. Each
// program connects to 127.0.0.1:1986 of a network of its own, where the game listens for it
// alone (where networks of their own are refused, each connection is traced to the program
// that holds it); seats are given in the programs' order, whatever order they connect in.
// A program that never joins, leaves early, crashes or keeps the game waiting loses the
// game; the game goes on without it.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/programs/player_program.h"
#include "arena/programs/sandbox.h"
#include "arena/sim/game.h"

namespace arena {

struct ProgramGame {
  GameSettings game;  ///< this game's seed and length
  std::vector<Controller> opponents;
  std::vector<PlayerProgram> programs;
  std::int64_t lockstepSteps = 40;
  double joinTimeoutSeconds = 10;  ///< for each program, from its running (and its turn) to its NAME
  double turnTimeoutSeconds = 5;   ///< from a lockstep frame to the program's asking again
  std::string replayPath;          ///< written when not empty
  int stepsPerFrame = 5;
  std::string logDir;  ///< each program's output goes to <dir>/seed-<seed>-<n>-<label>.log when set
  /// What a program too slow to join is told to try, in the options of the command in use.
  std::string slowStartHint = "try a longer --join-timeout or fewer games --at-once";
  /// Where what a program printed is to be found, when its log is kept ("" : its path).
  std::string logsShownAt;
  /// Each program in a network of its own (this process may make them); else they share
  /// this process's network.
  bool ownNetworks = true;
  programs::SandboxLimits limits;
  /// The tournament's own folders (results, logs, replays), which no program may see.
  std::vector<std::string> hiddenFolders;
  /// Programs run without the parts of the sandbox this machine lacks (else the game is
  /// not hosted at all).
  bool unsafePrograms = false;
  /// Each program's clocks and sleeps run this many times as fast, through this library
  /// (program_clock.h); 1: their own.
  int clockSpeed = 1;
  std::string clockLibrary;
  /// A game none of whose programs joined is not played (a trial: there is nothing to see).
  bool onlyWithAProgram = false;
};

/// Plays the game to its end and returns its results, as --results writes them, with every
/// player marked "contestant" (the programs) or not, a program's "program" label, and for a
/// program that lost by default its "forfeit" reason; those are placed after everyone else.
/// Throws NoRoom when a built-in opponent finds no room, std::system_error when the game
/// cannot be hosted (the port taken, a program that cannot be started), and NoneJoined
/// when `onlyWithAProgram` and no program joined.
class NoneJoined : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostedGame {
  nlohmann::json results;
  bool replayWritten = false;  ///< whole, when one was asked for
  /// The labels of programs that joined and whose clocks could not be sped up.
  std::vector<std::string> slowClocks;
};
/// `seated` is called once every program has joined or lost its seat: the game's start-up
/// is over.
HostedGame hostProgramGame(const ProgramGame& game, const std::function<void()>& seated = {});

/// Where the game writes the output of its index-th program; empty when it keeps none.
std::string programLogPath(const ProgramGame& game, std::size_t index);

}  // namespace arena
