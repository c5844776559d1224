// --tally: a tournament's games played elsewhere, read back from their lines of a games file.
// Every line is checked before anything is counted: one of this tournament's seeds, played
// with its settings and its players, and placed by the scoreboard's own rule from the masses
// and fates it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/bots.h"
#include "arena/sim/limits.h"

namespace arena {

/// What every game of the tournament was played with, as its command line says.
struct TallyRules {
  std::uint64_t firstSeed = 1;  ///< game i has seed firstSeed + i
  int games = 1;
  int decisions = 1000;
  double playerMass = 50;
  std::vector<Controller> opponents;
  /// The player programs' labels, in order: the contestants. None: zephy in-process is.
  std::vector<std::string> programs = {};
};

/// The longest game line read: a player's entry takes a few hundred bytes, and up to some
/// 4 KiB when it says why a program lost by default (naming its log's path); 8 KiB each for
/// the most players a game seats.
inline constexpr std::size_t kMaxGameLine = kMostPlayers * 8192;

/// The most values a game line may hold before it is parsed (see jsonShape): a player's entry
/// has at most 13 members, the line 6 of its own.
inline constexpr std::size_t kMaxGameLineValues = kMostPlayers * 16 + 16;

/// Reads the games of a tally from `in` (named `name` in what it says): one line for each
/// seed of the tournament, in any order, empty lines passed over. Returns the games' lines in
/// seed order, less their "game" number, each checked to be whole and to be one of this
/// tournament's games (see checkGameLine), so that outcomesOf takes each as it is. Throws
/// std::runtime_error naming the file and the line (or the seed missing) when one is not.
std::vector<nlohmann::json> readTally(std::istream& in, const std::string& name, const TallyRules& rules);

/// Why a game line (parsed) is not a game of this tournament, played with its settings and
/// players and placed as the scoreboard places: "" when it is. Its seed is not looked at.
std::string checkGameLine(const nlohmann::json& line, const TallyRules& rules);

}  // namespace arena
