// zephy: start-up and shutdown around the player.
#include <cstdlib>
#include <iostream>

#include "driver/tick_loop.h"
#include "platform/socket.h"

namespace {

void stopSocketsLayer() {
  platform::stopSockets();
  std::cout << "WSACleanup done\n" << std::flush;
}

// Brings the sockets layer up before main and registers its shutdown, which therefore
// runs after every later static object (errorLog included) is gone.
struct SocketsLayer {
  SocketsLayer() {
    const int started = platform::startSockets();
    std::cout << "WSAStartup result: " << started << '\n' << std::flush;
    std::atexit(stopSocketsLayer);
  }
};

const SocketsLayer socketsLayer;  // NOLINT(readability-identifier-naming): a guard object, not a value

}  // namespace

/// Why the connection was lost; shown on standard error so that it never vanishes.
std::ostream errorLog(std::cerr.rdbuf());

int main(int, char**) {
  try {
    return driver::runPlayer();
  } catch (const server_link::ConnectionLost& lost) {
    errorLog << lost.what() << '\n' << std::flush;
  }
  return 0;
}
