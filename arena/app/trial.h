// arena --player without --fast: one game of player programs against the built-in opponents,
// to try a bot: the arena starts and ends the programs, and says where everything went.
#pragma once

#include "arena/app/options.h"

namespace arena {

/// Plays the game, prints its scoreboard and the files it wrote; returns the exit status.
int runTrial(const TrialOptions& options);

}  // namespace arena
