#include "driver/tick_loop.h"

#include "link/console.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "steering/choose_wind.h"

TickClock platformClock() { return {platform::millisecondClock, platform::sleepMilliseconds}; }

std::uint32_t waitForTickStart(std::optional<std::uint32_t> previousTickStart,
                               const TickClock& clock) {
  std::uint32_t now = clock.now();
  if (!previousTickStart) return now;
  while (now - *previousTickStart < kTickPeriodMs) {
    clock.sleep(kTickPeriodMs - (now - *previousTickStart));
    now = clock.now();
  }
  return now;
}

void playGame(ServerConnection& connection, steering::SteeringIo& io, const TickClock& clock) {
  announceName(connection);
  std::optional<std::uint32_t> previousTickStart;
  while (isEnabled(connection)) {
    const std::uint32_t now = waitForTickStart(previousTickStart, clock);
    WorldState world;
    fetchWorldState(connection, world);
    if (hasOwnCloud(world)) {
      steering::chooseWind(world, io);
    } else {
      say("no own cloud in state %d, not steering\n", world.stateNumber);
    }
    previousTickStart = now;
  }
}

int runPlayer() {
  ServerConnection& connection = processConnection();
  connectToServer(connection);
  if (!isEnabled(connection)) return 0;
  steering::SteeringIo io = steering::programIo();
  playGame(connection, io, platformClock());
  return 0;
}
