// The league at play: it picks who meets whom, plays each game as a one-game tournament of
// this very arena (`arena --fast --games 1 --player ...`, so that every program runs in the
// tournaments' sandbox), and records each finished game with its new ratings in the store.
// Killed at any moment, it loses at most the games in progress: a game is recorded whole,
// in one transaction, or not at all, and a game played again after a restart is the same
// game (the same seed and the same entries give the same lockstep game).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/ladder/ladder_store.h"

namespace arena::ladder {

struct LeagueOptions {
  std::string arena;                        ///< the arena program that plays each game
  std::vector<std::string> gameOptions;     ///< given to every game (--decisions, ...)
  std::vector<std::string> programOptions;  ///< and the bounds of its programs (--join-timeout, ...)
  /// An entry that loses this many games in a row by default is paused (0: never).
  int pauseAfter = 5;
  std::string workFolder;     ///< where games in progress keep their files
  std::size_t seats = 4;      ///< players of a game, at most
  int atOnce = 1;             ///< games played at the same time
  int games = 0;              ///< stop after recording this many (0: go on until stopped)
  ReplayKeeping keepReplays;  ///< which replays are kept as the league plays
  /// Plays each game in place of the arena when set: run as runner + --arena ARENA --folder
  /// FOLDER -- and the arena's arguments, it leaves the same files in FOLDER (the Dask
  /// helper, which plays the game on a worker of a cluster).
  std::vector<std::string> runner;
  /// Told on the league's thread as each game starts, with the file its replay is written to
  /// as it is played (on a cluster, only once the game is over), and as it ends, recorded or
  /// not: the league's live view follows them. Either may be empty.
  std::function<void(std::uint64_t seed, const std::string& replay)> gameStarted;
  std::function<void(std::uint64_t seed)> gameEnded;
};

/// The arguments of the one-game tournament that seats these entries (at least one of them
/// a program), its files in `folder`, the programs' output among them (programLog).
std::vector<std::string> gameArguments(const std::vector<Entry>& seated, std::uint64_t seed,
                                       const LeagueOptions& options, const std::string& folder);

/// Where the game of `seed` in `folder` writes the output of its index-th program (from 0,
/// in seat order).
std::string programLog(const std::string& folder, std::uint64_t seed, std::size_t index, const std::string& label);

/// The game's record from its line of the games file: each entry's place, mass and forfeit,
/// and the ratings before and after it. Throws std::runtime_error when the line does not
/// seat exactly these entries.
GameRecord recordOf(const nlohmann::json& line, const std::vector<Entry>& seated);

/// Plays games until `options.games` are recorded or `stop` is set (the games in progress
/// are then ended and forgotten); returns how many it recorded. `say` takes a line for
/// each game started and finished. When the disk has no room for a finished game, the
/// league pauses (it says so, starts no game, and tries again every 2 s) and goes on once
/// there is room; stopped while paused, it throws StoreFull: the finished games still
/// waiting are lost, none is counted twice.
int playLeague(LadderStore& store, const LeagueOptions& options, const std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& say);

}  // namespace arena::ladder
