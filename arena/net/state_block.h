// The state block a GET_STATE is answered with.
#pragma once

#include <string>

#include "arena/sim/world.h"

namespace arena {

/// BEGIN_STATE with the frame, YOU when ownIndex >= 0, every cloud in listing order,
/// END_STATE. Numbers carry nine significant digits: each reads back as the same float.
std::string formatStateBlock(const World& world, long long frame, int ownIndex);

}  // namespace arena
