// Game arithmetic: operands are floats, every expression runs in double, and each named
// quantity is rounded to float where it is formed. Keeping the rounding points explicit
// is what makes every build (and every compiler) agree to the bit, in the player's
// steering and in the arena's physics alike.
#pragma once

#include <cmath>

#include "game/world_state.h"

namespace game {

/// Rounds a double-precision intermediate to a named single-precision quantity.
inline float single(double value) { return static_cast<float>(value); }

/// sqrt(x*x + y*y) with the sum and the root each rounded to float.
inline float magnitude(float x, float y) {
  const float sum = single(double{x} * x + double{y} * y);
  return single(std::sqrt(double{sum}));
}

/// |w|: the mass a wind costs, as both sides of the game compute it.
inline float magnitude(const Wind& wind) { return magnitude(wind.wx, wind.wy); }

}  // namespace game
