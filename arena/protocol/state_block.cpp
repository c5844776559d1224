#include "arena/protocol/state_block.h"

#include <cstdio>

#include "game/protocol_words.h"

namespace arena {
namespace {

std::string cloudLines(const World& world, int format) {
  std::string lines;
  lines.reserve(world.clouds().size() * (format == game::kFormatWithIds ? 88 : 72));
  char line[256];
  for (const ArenaCloud& c : world.clouds()) {
    int length = std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g",
                               c.kind == CloudKind::Thunderstorm ? game::kThunderstorm : game::kRainCloud, double{c.x},
                               double{c.y}, double{c.vx}, double{c.vy}, double{c.mass});
    if (format == game::kFormatWithIds) {
      length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), " %lu %d",
                              static_cast<unsigned long>(c.id), c.owner);
    }
    lines.append(line, static_cast<std::size_t>(length));
    lines += '\n';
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

std::string formatStateBlock(const World& world, long long frame, int ownIndex, int format) {
  return assemble(frame, ownIndex, cloudLines(world, format));
}

std::string StateBlockCache::block(const World& world, long long frame, int ownIndex, int format) {
  Formatted& cached = format == game::kFormatWithIds ? withIds_ : plain_;
  const std::size_t count = world.clouds().size();
  const std::uint32_t newest = count == 0 ? 0 : world.clouds().back().id;
  const std::uint64_t owners = world.ownerChanges();
  if (frame != cached.frame || count != cached.count || newest != cached.newest || owners != cached.owners) {
    cached.cloudLines = cloudLines(world, format);
    cached.owners = owners;
    cached.frame = frame;
    cached.count = count;
    cached.newest = newest;
  }
  return assemble(frame, ownIndex, cached.cloudLines);
}

}  // namespace arena
