// The arithmetic of one contact test between our cloud on a trial course and one heavier
// cloud, shared by the plain scan and the threat index so that both round every quantity
// at the same points and so answer alike to the bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "game/precision.h"
#include "steering/collision.h"

namespace steering::contact {

/// A cloud our course must not touch: not ours, of positive mass, and no lighter than us.
inline bool isThreat(const WorldState& world, std::size_t index) {
  const Cloud& c = world.clouds[index];
  return static_cast<std::int32_t>(index) != world.ownIndex && 0 < c.mass && !(ownCloud(world).mass > c.mass);
}

/// What the test needs from a cloud whatever the trial velocity: its offset from us, the
/// offset's square and that square less the contact distance's.
struct Offset {
  float dx, dy, dd, c0;
};

/// `ownRadius` is single(sqrt(own mass)), worked out once by the caller.
inline Offset offsetOf(const Cloud& own, float ownRadius, const Cloud& c) {
  using game::single;
  const float radius = single(std::sqrt(double{c.mass}));
  const double reach = double{ownRadius} + radius;  // the contact distance, kept in double
  const float dx = single(double{c.x} - own.x);
  const float dy = single(double{c.y} - own.y);
  const float dd = single(double{dx} * dx + double{dy} * dy);
  return {dx, dy, dd, single(double{dd} - reach * reach)};
}

/// When a cloud at offset (dx, dy) with c0 as offsetOf gives them, moving with (vx, vy),
/// first touches our cloud on the trial course.
inline QuadraticRoot contactAlong(float dx, float dy, float c0, float vx, float vy, float trialVx, float trialVy) {
  using game::single;
  const float ux = single(double{vx} - trialVx);
  const float uy = single(double{vy} - trialVy);
  const float du = single(double{dx} * ux + double{dy} * uy);
  const float a = single(double{ux} * ux + double{uy} * uy);
  const float b = single(2.0 * du);
  return contactTime(a, b, c0, kRootLimit);
}

}  // namespace steering::contact
