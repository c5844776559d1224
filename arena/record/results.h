// Who did best: standings, a scoreboard for people and JSON for scripts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/game.h"

namespace arena {

struct Standing {
  const Player* player;
  int place;  ///< 1 is best: survivors by final mass, then the absorbed, latest first
};

/// Whether two players fared exactly alike: survivors of the same final mass, or absorbed at
/// the same moment. They share a place.
bool fareAlike(const Player& a, const Player& b);

/// Best first; players who fare alike keep their order and share the best of their places
/// (two second: 1, 2, 2, 4). The standings point into players.
std::vector<Standing> standings(const std::vector<Player>& players);
std::vector<Standing> standings(const Game& game);
std::string scoreboardText(const Game& game);
nlohmann::json resultsJson(const Game& game);
/// Writes resultsJson to the file; throws std::runtime_error naming the file and the
/// system's reason when it cannot.
void writeResultsFile(const std::string& path, const Game& game);
void writeResultsFile(const std::string& path, const nlohmann::json& results);

}  // namespace arena
