// Which cloud at least as heavy as ours would we touch first on a trial course, and when.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/precision.h"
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
/// Inline: the threat index calls it in its innermost loop.
inline QuadraticRoot contactTime(float a, float b, float c, float limit) {
  // No relative motion: the quotients below would divide by zero. They could never yield
  // a finite root in (0, limit) anyway, so answer "none" without leaning on IEEE traps.
  if (a == 0) return {};
  const float disc = game::single(double{b} * b - 4.0 * a * c);
  if (disc < 0) return {};
  const float s = game::single(std::sqrt(double{disc}));
  const float r1 = game::single((double{s} - b) / (2.0 * a));
  const float r2 = game::single((-double{b} - s) / (2.0 * a));
  const float lo = r1 < r2 ? r1 : r2;
  const float hi = r1 < r2 ? r2 : r1;
  if (0 < lo && lo < limit) return {true, lo};
  if (0 < hi && hi < limit) return {true, hi};
  return {};
}

struct CollisionPrediction {
  bool found = false;
  float time = kNoContactTime;
  std::int32_t cloud = -1;  ///< index into world.clouds; read only when found
};

/// Our cloud moves from where it is with the trial velocity, every other cloud keeps its own:
/// the earliest contact with a cloud at least as heavy as ours (ties keep the earlier cloud).
/// The world must have an own cloud. Looks at every cloud on every call: the plain form,
/// kept as the reference for ThreatIndex (threat_index.h), which answers alike to the bit.
CollisionPrediction predictCollision(const WorldState& world, float trialVx, float trialVy);

/// A cloud at least as heavy as ours, as the contact test reads it whatever the trial course:
/// its offset, the offset's square and that square less the contact distance's, its velocity.
struct Threat {
  float dx, dy, dd, c0;
  float vx, vy;
  std::int32_t cloud;
};

/// The world's threats in list order. The world must have an own cloud.
std::vector<Threat> threatsOf(const WorldState& world);

/// predictCollision over the threats worked out once a tick: the same answers to the bit.
/// In a large world few clouds are heavier than ours, and each course reads only those.
CollisionPrediction predictCollision(const std::vector<Threat>& threats, float trialVx, float trialVy);

}  // namespace steering
