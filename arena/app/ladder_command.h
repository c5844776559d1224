// `arena ladder ...`: the standing league's command line (register, pause, retire entries,
// show the table, export the games, play).
#pragma once

namespace arena {

/// argv[0] is "ladder". Returns the exit status.
int runLadderCommand(int argc, char** argv);

}  // namespace arena
