// The player's life: connect, announce, then one tick at least every 801 ms until the
// connection goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "link/server_connection.h"

namespace driver {

inline constexpr std::uint32_t kTickPeriodMs = 801;

/// The millisecond clock and sleep the pacing uses (the platform's, or a test's).
struct TickClock {
  std::function<std::uint32_t()> now;
  std::function<void(std::uint32_t)> sleep;
};

TickClock platformClock();

/// Waits until kTickPeriodMs have passed since previousTickStart and returns the clock
/// reading at which the wait ended. The first tick (no previous start) never waits.
/// Elapsed time is unsigned 32-bit arithmetic, so a wrapped clock still measures right,
/// and a clock that steps backwards counts as "long ago": no wait ever exceeds one period.
std::uint32_t waitForTickStart(std::optional<std::uint32_t> previousTickStart, const TickClock& clock);

/// Announces the player and ticks while the connection is enabled: fetch the world,
/// steer on it (or say why not), discard it. The steering tells the connection's console
/// and sends its wind over the connection. Lets ConnectionLost pass.
void playGame(server_link::ServerConnection& connection, const TickClock& clock);

/// The whole program between start-up and shutdown; always 0.
int runPlayer();

}  // namespace driver
