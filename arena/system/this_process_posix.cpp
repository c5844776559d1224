#include <malloc.h>

#include <csignal>
#include <unistd.h>

#include "arena/system/this_process.h"

namespace arena::system {

void keepGoingPastFileSizeLimits() { std::signal(SIGXFSZ, SIG_IGN); }

void writeStandardOutputAsIs() {}

void giveLargeBuffersBack() {
  // Setting the bound at all also ends its raising.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

bool errorsGoToTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace arena::system
