// A player's own time: the wall clock's, less the time in which the machine's processors
// were short (some task ready to run was kept waiting). A machine busy with other work does
// not use up a player's time to join or to answer; a quiet one gives exactly the wall clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace arena {

using PlayerClock = std::chrono::steady_clock;

/// However busy the machine, a player's allowance is used up after this many times as much
/// wall time: a machine that never has a processor to spare must still end the wait.
inline constexpr double kMostWallTimePerTimeout = 10;

/// What is left of `allowanceSeconds`, `wall` after the clock started, of which processors were
/// short for `shortage` (zero or less: used up).
inline PlayerClock::duration timeLeft(PlayerClock::duration wall, std::chrono::nanoseconds shortage,
                                      double allowanceSeconds) {
  const auto allowance =
      std::chrono::duration_cast<PlayerClock::duration>(std::chrono::duration<double>(allowanceSeconds));
  const auto own = wall - std::clamp(std::chrono::duration_cast<PlayerClock::duration>(shortage),
                                     PlayerClock::duration::zero(), wall);
  const auto wallLeft = std::chrono::duration_cast<PlayerClock::duration>(allowance * kMostWallTimePerTimeout) - wall;
  return std::min(allowance - own, wallLeft);
}

}  // namespace arena
