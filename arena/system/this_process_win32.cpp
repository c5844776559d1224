/*
 * Binary mode and the terminal test go through the C runtime's descriptors; the other two
 * functions do nothing.
 */
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "arena/system/this_process.h"

namespace arena::system {

void keepGoingPastFileSizeLimits() {}

void writeStandardOutputAsIs() { ::_setmode(::_fileno(stdout), _O_BINARY); }

void giveLargeBuffersBack() {}

bool errorsGoToTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace arena::system
