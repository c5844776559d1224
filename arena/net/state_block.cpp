/*
 * Writes a world as the text of one state reply, each line formatted in a fixed buffer and
 * appended to a string.
 */
#include "arena/net/state_block.h"

#include <cstdio>

#include "game/protocol.h"

namespace arena {

std::string formatStateBlock(const World& world, long long frame, int ownIndex) {
  std::string block;
  // An estimate that spares reallocations: 10 clouds reserve 752 bytes, and longer text simply
  // grows the string.
  block.reserve(32 + world.clouds().size() * 72);
  char line[256];
  std::snprintf(line, sizeof line, "%s %lld\n", game::kBeginState, frame);
  block += line;
  if (ownIndex >= 0) {
    std::snprintf(line, sizeof line, "%s %d\n", game::kYou, ownIndex);
    block += line;
  }
  for (const ArenaCloud& c : world.clouds()) {
    // 0.1f goes out as 0.100000001.
    std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g\n",
                  c.kind == CloudKind::Thunderstorm ? game::kThunderstorm : game::kRainCloud, double{c.x},
                  double{c.y}, double{c.vx}, double{c.vy}, double{c.mass});
    block += line;
  }
  block += game::kEndState;
  block += '\n';
  return block;
}

}  // namespace arena
