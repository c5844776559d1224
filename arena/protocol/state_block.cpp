#include "arena/protocol/state_block.h"

#include "arena/protocol/numbers.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

std::string cloudLines(const World& world, int format) {
  std::string lines;
  lines.reserve(world.clouds().size() * (format == game::kFormatWithIds ? 88 : 72));
  for (const ArenaCloud& c : world.clouds()) {
    lines += c.kind == CloudKind::Thunderstorm ? game::kThunderstorm : game::kRainCloud;
    for (const float value : {c.x, c.y, c.vx, c.vy, c.mass}) {
      lines += ' ';
      appendNineDigits(lines, double{value});
    }
    if (format == game::kFormatWithIds) {
      lines += ' ';
      appendInteger(lines, c.id);
      lines += ' ';
      appendInteger(lines, c.owner);
    }
    lines += '\n';
  }
  return lines;
}

std::string assemble(long long frame, int ownIndex, const std::string& clouds) {
  std::string block;
  block.reserve(clouds.size() + 64);
  block += game::kBeginState;
  block += ' ';
  appendInteger(block, frame);
  block += '\n';
  if (ownIndex >= 0) {
    block += game::kYou;
    block += ' ';
    appendInteger(block, ownIndex);
    block += '\n';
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
