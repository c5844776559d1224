/*
 * Connects once, then repeats wait, fetch and steer for as long as the connection stays enabled.
 * Each pass hands its start reading to the next, so time spent fetching and steering counts
 * towards the period instead of adding to it.
 */
#include "driver/tick_loop.h"

#include <ostream>

#include "link/protocol.h"
#include "platform/clock.h"
#include "steering/choose_wind.h"

namespace driver {

using server_link::ServerConnection;

TickClock platformClock() { return {platform::millisecondClock, platform::sleepMilliseconds}; }

std::uint32_t waitForTickStart(std::optional<std::uint32_t> previousTickStart, const TickClock& clock) {
  std::uint32_t now = clock.now();
  if (!previousTickStart) return now;
  while (now - *previousTickStart < kTickPeriodMs) {
    // Sleeps only the remainder, 301 ms when 500 have passed; the loop then reads the clock again,
    // since a sleep may end early.
    clock.sleep(kTickPeriodMs - (now - *previousTickStart));
    now = clock.now();
  }
  return now;
}

void playGame(ServerConnection& connection, const TickClock& clock) {
  // The one road for a wind: the steering's sink sends it over this very connection.
  steering::SteeringIo io{*connection.console,
                          [&connection](const game::Wind& wind) { server_link::sendWind(connection, wind); }};
  server_link::announceName(connection);
  std::optional<std::uint32_t> previousTickStart;
  while (isEnabled(connection)) {
    const std::uint32_t now = waitForTickStart(previousTickStart, clock);
    // Built anew each tick, so no cloud or own index carries over.
    game::WorldState world;
    server_link::fetchWorldState(connection, world);
    if (hasOwnCloud(world)) {
      steering::chooseWind(world, io);
    } else {
      io.console << "no own cloud in state " << world.stateNumber << ", not steering\n" << std::flush;
    }
    // After a tick of 1000 ms the next starts at once, and missed time is not made up.
    previousTickStart = now;
  }
}

int runPlayer() {
  ServerConnection& connection = server_link::processConnection();
  connectToServer(connection);
  if (!isEnabled(connection)) return 0;
  playGame(connection, platformClock());
  return 0;
}

}  // namespace driver
