// Milliseconds for the tick pacing.
#pragma once

#include <cstdint>

namespace platform {

/// A millisecond count from a monotonic clock, 32 bits, wrapping (timeGetTime on Windows).
std::uint32_t millisecondClock();
/// Sleeps at least the given whole number of milliseconds.
void sleepMilliseconds(std::uint32_t milliseconds);

}  // namespace platform
