// arena --fast: the tournament, its table and the files asked for.
#pragma once

#include "arena/app/options.h"

namespace arena {

/// Plays the tournament and prints its table; returns the exit status.
int runFast(const ArenaOptions& options);

}  // namespace arena
