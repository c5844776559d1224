#ifdef _WIN32

#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

std::uint32_t millisecondClock() { return static_cast<std::uint32_t>(timeGetTime()); }

void sleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform

#endif
