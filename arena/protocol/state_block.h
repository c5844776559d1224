// The state block a GET_STATE is answered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "arena/sim/world.h"

namespace arena {

/// BEGIN_STATE with the frame, YOU when ownIndex >= 0, every cloud in listing order,
/// END_STATE. Numbers carry nine significant digits: each reads back as the same float.
std::string formatStateBlock(const World& world, long long frame, int ownIndex);

/// The same block, its cloud lines formatted once per state of the world however many
/// clients ask for it: only the YOU line differs between them.
class StateBlockCache {
 public:
  std::string block(const World& world, long long frame, int ownIndex);

 private:
  // Between steps the world changes only by gaining clouds (players joining), so the
  // frame, the count and the newest cloud name its state.
  long long frame_ = -1;
  std::size_t count_ = 0;
  std::uint32_t newest_ = 0;
  std::string cloudLines_;
};

}  // namespace arena
