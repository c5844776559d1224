// Bytes from a server, as zephy reads them: the NAME reply, then state blocks, each read
// into a WorldState and steered on. No socket: the bytes come from the fuzzer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/input_buffer.h"
#include "link/line_framing.h"
#include "link/protocol.h"
#include "link/server_connection.h"
#include "steering/choose_wind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes arrive through the connection's input buffer, in chunks of varying size, as
  // receive calls would hand them over.
  std::size_t position = 0;
  const auto receive = [&](char* out, std::size_t room) -> long {
    const std::size_t chunk = std::min({room, size - position, std::size_t{1} + (position * 7919 % 97)});
    std::copy(data + position, data + position + chunk, out);
    position += chunk;
    return static_cast<long>(chunk);
  };
  InputBuffer input;
  const auto nextByte = [&]() -> char {
    char byte = 0;
    long result = 0;
    if (!input.next(receive, byte, result)) throw ConnectionLost(result == 0 ? "closed" : "failed");
    return byte;
  };
  const auto readLine = [&](char* line, std::size_t capacity) { frameLine(nextByte, line, capacity); };
  steering::SteeringIo io{steering::silentConsole(), [](const Wind& wind) {
                            // Only finite winds may ever reach the server.
                            if (!std::isfinite(wind.wx) || !std::isfinite(wind.wy)) std::abort();
                          }};
  try {
    char reply[kNameReplyCapacity + 1];
    readLine(reply, kNameReplyCapacity);
    for (int tick = 0; tick < 8; ++tick) {
      WorldState world;
      readStateBlock(readLine, world);
      if (hasOwnCloud(world)) steering::chooseWind(world, io);
    }
  } catch (const ConnectionLost&) {
  }
  return 0;
}
