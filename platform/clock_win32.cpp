#ifdef _WIN32

#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {
namespace {

// Windows sleeps in steps of the system timer (often 15.6 ms) unless a process asks for a
// finer one; the pacing needs whole milliseconds. Asked for at start-up, given back at exit.
struct FineTimer {
  FineTimer() { timeBeginPeriod(1); }
  ~FineTimer() { timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

const FineTimer fineTimer;

}  // namespace

std::uint32_t millisecondClock() { return static_cast<std::uint32_t>(timeGetTime()); }

void sleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform

#endif
