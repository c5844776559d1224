// Which cloud at least as heavy as ours would we touch first on a trial course, and when.
#pragma once

#include <cstdint>

#include "game/world_state.h"

namespace steering {

using game::Cloud;
using game::WorldState;

/// Contact times at or beyond this are never reported.
inline constexpr float kNoContactTime = 99999.0f;
/// Upper bound handed to contactTime for a root.
inline constexpr float kRootLimit = 1000000.0f;

struct QuadraticRoot {
  bool found = false;
  float t = 0;
};

/// The smaller root of a*t^2 + b*t + c strictly inside (0, limit), else the larger one, else none.
QuadraticRoot contactTime(float a, float b, float c, float limit);

struct CollisionPrediction {
  bool found = false;
  float time = kNoContactTime;
  std::int32_t cloud = -1;  ///< index into world.clouds; read only when found
};

/// Our cloud moves from where it is with the trial velocity, every other cloud keeps its own:
/// the earliest contact with a cloud at least as heavy as ours (ties keep the earlier cloud).
/// The world must have an own cloud.
CollisionPrediction predictCollision(const WorldState& world, float trialVx, float trialVy);

}  // namespace steering
