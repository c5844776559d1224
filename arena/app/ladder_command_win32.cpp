#include "arena/app/exit_status.h"
#include "arena/app/ladder_command.h"

namespace arena {

// The league keeps its games in SQLite, which Debian packages for no Windows build.
LadderCommand parseLadderCommand(int /*argc*/, const char* const* /*argv*/) {
  return Refusal{
      "arena ladder: the league runs on Linux only (its database, SQLite, is not in the Windows build); arena.exe "
      "plays every other mode\n",
      kCouldNotStart};
}

bool ladderRunTakes(const std::string& /*option*/) { return false; }

int runLadderCommand(const LadderOptions& /*options*/) { return kCouldNotStart; }

}  // namespace arena
