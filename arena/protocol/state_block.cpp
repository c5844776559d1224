#include "arena/protocol/state_block.h"

#include <cstdio>

#include "game/protocol_words.h"

namespace arena {
namespace {

std::string cloudLines(const World& world) {
  std::string lines;
  lines.reserve(world.clouds().size() * 72);
  char line[256];
  for (const ArenaCloud& c : world.clouds()) {
    std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g\n",
                  c.kind == CloudKind::Thunderstorm ? game::kThunderstorm : game::kRainCloud, double{c.x}, double{c.y},
                  double{c.vx}, double{c.vy}, double{c.mass});
    lines += line;
  }
  return lines;
}

std::string assemble(long long frame, int ownIndex, const std::string& clouds) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %lld\n", game::kBeginState, frame);
  std::string block;
  block.reserve(clouds.size() + 64);
  block += line;
  if (ownIndex >= 0) {
    std::snprintf(line, sizeof line, "%s %d\n", game::kYou, ownIndex);
    block += line;
  }
  block += clouds;
  block += game::kEndState;
  block += '\n';
  return block;
}

}  // namespace

std::string formatStateBlock(const World& world, long long frame, int ownIndex) {
  return assemble(frame, ownIndex, cloudLines(world));
}

std::string StateBlockCache::block(const World& world, long long frame, int ownIndex) {
  const std::size_t count = world.clouds().size();
  const std::uint32_t newest = count == 0 ? 0 : world.clouds().back().id;
  if (frame != frame_ || count != count_ || newest != newest_) {
    cloudLines_ = cloudLines(world);
    frame_ = frame;
    count_ = count;
    newest_ = newest;
  }
  return assemble(frame, ownIndex, cloudLines_);
}

}  // namespace arena
