// arena --fast: the tournament, its table and the files asked for.
#pragma once

#include "arena/app/options.h"

namespace arena {

/// Plays the tournament and prints its table; returns the exit status.
int runFast(const TournamentOptions& options);

/// --fast --tally: sums up the games of the file as the tournament would have played them.
int runTally(const TallyOptions& options);

}  // namespace arena
