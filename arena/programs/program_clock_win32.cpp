// Windows has no way to load a library into a program ahead of its own (Linux's preload),
// so a program's clock cannot be sped up from outside: --clock-speed is refused here.
#include "arena/programs/program_clock.h"

namespace arena::programs {

std::string findClockLibrary() { return ""; }

std::string whyNoClockLibrary() {
  return "the programs' clocks are sped up by Linux's libfaketime, preloaded into each program, which Windows "
         "cannot do";
}

std::vector<std::pair<std::string, std::string>> fastClockEnvironment(int /*speed*/, const std::string& /*library*/) {
  return {};
}

bool clockLibraryLoaded(int /*pid*/, const std::string& /*library*/) { return false; }

std::vector<int> processTree(int pid) { return {pid}; }

}  // namespace arena::programs
