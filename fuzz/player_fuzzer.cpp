// Bytes from a server, as zephy reads them: the NAME reply, then state blocks, each read
// into a WorldState and steered on. No socket: the bytes come from the fuzzer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>

#include "link/line_framing.h"
#include "link/protocol.h"
#include "link/server_connection.h"
#include "steering/choose_wind.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t position = 0;
  const auto nextByte = [&]() -> char {
    if (position == size) throw ConnectionLost("closed");
    return static_cast<char>(data[position++]);
  };
  const auto readLine = [&](char* line, std::size_t capacity) { frameLine(nextByte, line, capacity); };
  NullBuffer nothing;
  std::ostream console(&nothing);
  steering::SteeringIo io{console, [](const Wind& wind) {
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
