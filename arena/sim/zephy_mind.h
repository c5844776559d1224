// zephy's own steering run inside the arena, with its reasons: for the built-in zephy, and
// to work out again what a network zephy saw and chose.
#pragma once

#include <cstdint>
#include <vector>

#include "arena/sim/decision.h"
#include "arena/sim/world.h"

namespace arena {

/// The world as a state block tells it to one player, with each cloud's id beside it.
struct SeenWorld {
  std::int64_t step = 0;
  game::WorldState state;
  std::vector<std::uint32_t> ids;
};

/// What a state block of this step tells the player whose cloud is at `ownIndex` (-1: none).
SeenWorld seenBy(const World& world, std::int64_t step, int ownIndex);

/// zephy's steering on what it saw: the wind it sends, if any, and why.
Decision zephyDecision(const SeenWorld& seen);

}  // namespace arena
