// zephy: start-up and shutdown around the player.
#include <cstdlib>
#include <iostream>

#include "driver/tick_loop.h"
#include "link/console.h"
#include "platform/socket.h"

namespace {

void stopSocketsLayer() {
  platform::stopSockets();
  say("WSACleanup done\n");
}

// Brings the sockets layer up before main and registers its shutdown, which therefore
// runs after every later static object (errorLog included) is gone.
struct SocketsLayer {
  SocketsLayer() {
    say("WSAStartup result: %d\n", platform::startSockets());
    std::atexit(stopSocketsLayer);
  }
};

const SocketsLayer socketsLayer;

}  // namespace

/// Why the connection was lost; shown on standard error so that it never vanishes.
std::ostream errorLog(std::cerr.rdbuf());

int main(int, char**) {
  try {
    return runPlayer();
  } catch (const ConnectionLost& lost) {
    errorLog << lost.what() << '\n' << std::flush;
  }
  return 0;
}
