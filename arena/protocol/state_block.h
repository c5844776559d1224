// The state block a GET_STATE is answered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "arena/sim/world.h"
#include "game/protocol_words.h"

namespace arena {

/// BEGIN_STATE with the frame, YOU when ownIndex >= 0, every cloud in listing order,
/// END_STATE. Numbers carry nine significant digits: each reads back as the same float.
/// In the format with ids each cloud line ends with the cloud's id and its owner (-1 for
/// none).
std::string formatStateBlock(const World& world, long long frame, int ownIndex, int format = game::kPlainFormat);

/// The same block, its cloud lines formatted once per state of the world however many
/// clients ask for it: only the YOU line differs between them.
class StateBlockCache {
 public:
  std::string block(const World& world, long long frame, int ownIndex, int format = game::kPlainFormat);

 private:
  // Between steps the world changes only by gaining clouds (players joining) and by storms
  // losing their owners (players leaving), so the frame, the count, the newest cloud and
  // the owners handed over name its state.
  struct Formatted {
    long long frame = -1;
    std::size_t count = 0;
    std::uint32_t newest = 0;
    std::uint64_t owners = 0;
    std::string cloudLines;
  };
  Formatted plain_, withIds_;
};

}  // namespace arena
