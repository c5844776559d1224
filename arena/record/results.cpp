#include "arena/record/results.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace arena {
namespace {

// What printf's "%.*f" prints in the "C" locale, but by std::to_chars (libstdc++'s own on
// every platform): the scoreboard reads the same whichever C library the arena runs on.
std::string fixed(double value, int decimals) {
  char digits[400];  // the largest double has 309 digits before the point
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(digits, end) : std::string();
}

}  // namespace

std::string scoreboardText(const Game& game) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "%-5s %-20s %-8s %10s  %s\n", "place", "player", "kind", "mass", "fate");
  text += line;
  for (const Standing& s : standings(game)) {
    const Player& p = *s.player;
    char fate[96];
    if (p.alive) {
      std::snprintf(fate, sizeof fate, "%s", p.connected ? "survived" : "survived (left the game)");
    } else {
      std::snprintf(fate, sizeof fate, "absorbed by %.32s at %s s", p.absorbedBy.c_str(),
                    fixed(p.absorbedAt, 1).c_str());
    }
    std::snprintf(line, sizeof line, "%-5d %-20.32s %-8s %10s  %s\n", s.place, p.name.c_str(),
                  controllerName(p.controller), fixed(p.finalMass, 2).c_str(), fate);
    text += line;
  }
  return text;
}

nlohmann::json resultsJson(const Game& game) {
  nlohmann::json players = nlohmann::json::array();
  for (const Standing& s : standings(game)) {
    const Player& p = *s.player;
    nlohmann::json entry = {{"place", s.place},
                            {"id", p.id},
                            {"name", p.name},
                            {"kind", controllerName(p.controller)},
                            {"start_mass", p.startMass},
                            {"final_mass", p.finalMass},
                            {"survived", p.alive}};
    if (!p.alive) {
      entry["absorbed_at"] = p.absorbedAt;
      entry["absorbed_by"] = p.absorbedBy;
    }
    const double ended = p.stats.endedAt >= 0 ? p.stats.endedAt : game.time();
    entry["stats"] = {{"wind_spent", std::round(p.stats.windSpent * 1000) / 1000},
                      {"mass_gained", std::round(p.stats.massGained * 1000) / 1000},
                      {"absorptions", p.stats.absorptions},
                      {"time_alive", std::round((ended - p.stats.joinedAt) * 1000) / 1000}};
    // Only for a player that said more than the replay keeps: every other results file
    // reads as it always did.
    if (p.stats.notesLeftOut > 0) entry["stats"]["notes_left_out"] = p.stats.notesLeftOut;
    players.push_back(entry);
  }
  return {{"seed", game.settings().seed},
          {"frames", game.frame()},
          {"time", game.time()},
          {"total_mass", game.world().totalMass()},
          {"players", players}};
}

void writeResultsFile(const std::string& path, const Game& game) { writeResultsFile(path, resultsJson(game)); }

void writeResultsFile(const std::string& path, const nlohmann::json& results) {
  const std::string text = results.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  const auto fail = [&path](int error) {
    throw std::runtime_error("cannot write the results to " + path + ": " + std::strerror(error));
  };
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  // A full disk may only show when the buffer goes out at the close.
  if (std::fclose(file) != 0 || !written) fail(written ? errno : writeError);
}

}  // namespace arena
