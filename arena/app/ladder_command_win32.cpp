#include <cstdio>

#include "arena/app/exit_status.h"
#include "arena/app/ladder_command.h"

namespace arena {

// The league keeps its games in SQLite, which Debian packages for no Windows build.
int runLadderCommand(int /*argc*/, char** /*argv*/) {
  std::fprintf(stderr,
               "arena ladder: the league runs on Linux only (its database, SQLite, is not in the Windows "
               "build); arena.exe plays every other mode\n");
  return kCouldNotStart;
}

}  // namespace arena
