// arena --fast: the tournament, its table and the files asked for.
#pragma once

#include "arena/app/options.h"

namespace arena {

/// Plays the tournament and prints its table; returns the exit status.
int runFast(const ArenaOptions& options);

/// --host-game: plays that one game of a tournament between player programs in this process
/// (started by the tournament in namespaces of its own) and reports it on standard output.
int hostGame(const ArenaOptions& options);

}  // namespace arena
