// A tournament between player programs: each game hosted by a process of its own (this very
// program, started again with --host-game), many at once where every game can have a
// network of its own, one at a time where it cannot.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/tournament/tournament.h"

namespace arena {

struct ProgramTournament {
  std::vector<std::string> hostArgs;  ///< this program's arguments: a game's index is added to them
  std::uint64_t firstSeed = 1;
  int games = 1;
  int atOnce = 1;  ///< games played at the same time
  /// Games whose programs are still starting, at the same time: a busy machine starts a
  /// program slowly, and many at once more slowly still.
  int startingAtOnce = 2;
  bool isolated = true;           ///< each game in namespaces of its own (see probeIsolation)
  double gameLimitSeconds = 600;  ///< wall time after which a game's host is ended
};

/// Plays every game, telling `gameOver` of each as it ends (one call at a time); returns the
/// outcomes in game order. Throws NoRoom as the fast mode does, std::runtime_error when a
/// game could not be hosted.
std::vector<std::vector<Outcome>> runProgramTournament(const ProgramTournament& t, const GameOver& gameOver);

/// What a game's host writes on its standard output: this line once its programs are
/// seated, and then its report, one line of JSON.
inline constexpr char kSeatedLine[] = "seated\n";
nlohmann::json hostReport(const nlohmann::json& results, const std::string& replay, bool replayLost,
                          const std::vector<std::string>& slowClocks);

/// Says once per program, of those not yet in `warned`, that its clock could not be sped up.
void warnOfSlowClocks(std::set<std::string>& warned, const std::vector<std::string>& slowClocks);

}  // namespace arena
