// Who did best (the standings, arena/sim/standings.h): a scoreboard for people and JSON for
// scripts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/game.h"
#include "arena/sim/standings.h"

namespace arena {

std::string scoreboardText(const Game& game);
nlohmann::json resultsJson(const Game& game);
/// Writes resultsJson to the file; throws std::runtime_error naming the file and the
/// system's reason when it cannot.
void writeResultsFile(const std::string& path, const Game& game);
void writeResultsFile(const std::string& path, const nlohmann::json& results);

}  // namespace arena
