#include <csignal>
#include <unistd.h>

#include "arena/system/this_process.h"

namespace arena::system {

void keepGoingPastFileSizeLimits() { std::signal(SIGXFSZ, SIG_IGN); }

void writeStandardOutputAsIs() {}

bool errorsGoToTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace arena::system
