// Fast headless play: many seeded games of zephy's own steering against the built-in
// opponents, no sockets and no waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/game.h"

namespace arena {

struct TournamentSettings {
  GameSettings game;  ///< seed of the first game; game i uses seed + i
  std::vector<Controller> opponents;
  int games = 100;
  int decisions = 1000;  ///< each game lasts this many 0.801 s periods
  int threads = 1;
  std::vector<std::uint64_t> replaySeeds;  ///< the games whose replays are written
  std::string replayDir;                   ///< where they go: see replayPathFor
  int stepsPerFrame = 5;                   ///< of those replays
};

/// How one player of one game fared.
struct Outcome {
  Controller controller;
  bool contestant;  ///< what the tournament is about: the in-process zephy, or a player program
  bool survived;
  double massRatio;  ///< final mass over starting mass
  int place;
  std::string program = {};  ///< a player program's label (--player); empty for the others
};

struct PlayedGame {
  std::vector<Outcome> outcomes;  ///< best first
  /// The game's --results JSON, each player marked "contestant" true or false.
  nlohmann::json results;
  std::string replay;                   ///< the replay, when one was written whole
  bool replayLost = false;              ///< a replay was asked for and could not be written (said on stderr)
  std::vector<std::string> slowClocks;  ///< programs whose clocks could not be sped up (--clock-speed)
};

/// The contestant's name in every game: it plays as player 0, before the opponents.
inline constexpr const char* kContestantName = "zephy";

/// Game time of a game of this many decision periods.
double gameSeconds(int decisions);

/// Where the replay of a seed's game goes: dir/seed-<seed>.jsonl.
std::string replayPathFor(const std::string& dir, std::uint64_t seed);

/// Plays one game to its end: the contestant plus the opponents. Decisions are recorded only
/// for a replay, which, given a path, is written as the real-time server writes it. Throws
/// NoRoom when a player cannot be placed.
PlayedGame playOneGame(const GameSettings& settings, const std::vector<Controller>& opponents,
                       const std::string& replayPath = "", int stepsPerFrame = 5);

/// Told of each game as it ends, one call at a time, from the thread that played it.
using GameOver = std::function<void(int game, const PlayedGame& played)>;

/// A game's players as the table counts them, from its results as the per-game file holds
/// them (places, kinds, masses, "contestant" and "program").
std::vector<Outcome> outcomesOf(const nlohmann::json& results);

/// Every game's outcomes, in game order (whatever the number of threads). A player who
/// cannot be placed ends the tournament: NoRoom then names the first such game in order,
/// its seed and the player.
std::vector<std::vector<Outcome>> runTournament(const TournamentSettings& settings, const GameOver& gameOver = {});

}  // namespace arena
