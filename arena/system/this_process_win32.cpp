#include <cstdio>
#include <io.h>

#include "arena/system/this_process.h"

namespace arena::system {

void keepGoingPastFileSizeLimits() {}

bool errorsGoToTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace arena::system
