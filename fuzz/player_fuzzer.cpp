// Bytes from a server, as zephy reads them: the NAME reply, then state blocks, each read
// into a WorldState and steered on. No socket: the bytes come from the fuzzer, through
// the connection's own line reader.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/protocol_words.h"
#include "link/line_reader.h"
#include "link/protocol.h"
#include "steering/choose_wind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes arrive in chunks of varying size, as receive calls would hand them over.
  std::size_t position = 0;
  const auto receive = [&](char* out, std::size_t room) -> long {
    const std::size_t chunk = std::min({room, size - position, std::size_t{1} + (position * 7919 % 97)});
    std::copy(data + position, data + position + chunk, out);
    position += chunk;
    return static_cast<long>(chunk);
  };
  server_link::LineReader reader;
  // Read as fetchWorldState reads: in place where a line lies whole in the bytes received.
  const auto readLine = [&](char* line, std::size_t capacity) {
    return reader.readLineInPlace(receive, line, capacity);
  };
  steering::SteeringIo io{steering::silentConsole(), [](const game::Wind& wind) {
                            // Only finite winds may ever reach the server.
                            if (!std::isfinite(wind.wx) || !std::isfinite(wind.wy)) std::abort();
                          }};
  try {
    char reply[game::kNameReplyCapacity + 1];
    readLine(reply, game::kNameReplyCapacity);
    for (int tick = 0; tick < 8; ++tick) {
      game::WorldState world;
      server_link::readStateBlock(readLine, world);
      if (hasOwnCloud(world)) steering::chooseWind(world, io);
    }
  } catch (const server_link::ConnectionLost&) {
  }
  return 0;
}
