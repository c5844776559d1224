// Games of player programs, as tournaments (--fast --player) and trials (--player) play
// them: each game hosted by a process of its own, its programs in their sandboxes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arena/app/options.h"
#include "arena/programs/host_game.h"
#include "arena/programs/isolation.h"
#include "arena/programs/program_tournament.h"

namespace arena {

/// Player programs that cannot be contained, or given the clock asked for, are not started.
struct ProgramsRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The folders the games write into, which no program may see.
std::vector<std::string> tournamentFolders(const ProgramGamesOptions& o);

/// Whether the programs can be contained here; the refusal, when they cannot and
/// --unsafe-programs does not say to go on, or when a program needs one of the games' folders.
std::optional<std::string> sandboxRefusal(const ProgramGamesOptions& o, const programs::Isolation& isolation);

/// The game a host plays: the tournament's i-th, as the fast mode would play it.
ProgramGame programGame(const ProgramGamesOptions& o, int index);

/// How the games are hosted here; throws ProgramsRefused.
ProgramTournament programTournament(const ProgramGamesOptions& o);

/// --host-game: plays that one game of a tournament between player programs in this process
/// (started by the tournament in namespaces of its own) and reports it on standard output.
int hostGame(const HostOptions& options);

}  // namespace arena
