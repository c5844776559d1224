#include "steering/collision.h"

#include <cmath>
#include <cstddef>

#include "game/precision.h"

namespace steering {

using game::single;

QuadraticRoot contactTime(float a, float b, float c, float limit) {
  // No relative motion: the quotients below would divide by zero. They could never yield
  // a finite root in (0, limit) anyway, so answer "none" without leaning on IEEE traps.
  if (a == 0) return {};
  const float disc = single(double{b} * b - 4.0 * a * c);
  if (disc < 0) return {};
  const float s = single(std::sqrt(double{disc}));
  const float r1 = single((double{s} - b) / (2.0 * a));
  const float r2 = single((-double{b} - s) / (2.0 * a));
  const float lo = r1 < r2 ? r1 : r2;
  const float hi = r1 < r2 ? r2 : r1;
  if (0 < lo && lo < limit) return {true, lo};
  if (0 < hi && hi < limit) return {true, hi};
  return {};
}

CollisionPrediction predictCollision(const WorldState& world, float trialVx, float trialVy) {
  CollisionPrediction result;
  const Cloud& own = ownCloud(world);
  const float ownRadius = single(std::sqrt(double{own.mass}));
  for (std::size_t i = 0; i < world.clouds.size(); ++i) {
    const Cloud& c = world.clouds[i];
    if (static_cast<std::int32_t>(i) == world.ownIndex) continue;
    if (!(0 < c.mass) || own.mass > c.mass) continue;
    const float radius = single(std::sqrt(double{c.mass}));
    const double reach = double{ownRadius} + radius;  // the contact distance, kept in double
    const float dx = single(double{c.x} - own.x);
    const float dy = single(double{c.y} - own.y);
    const float ux = single(double{c.vx} - trialVx);
    const float uy = single(double{c.vy} - trialVy);
    const float dd = single(double{dx} * dx + double{dy} * dy);
    const float du = single(double{dx} * ux + double{dy} * uy);
    const float a = single(double{ux} * ux + double{uy} * uy);
    const float b = single(2.0 * du);
    const float c0 = single(double{dd} - reach * reach);
    const QuadraticRoot root = contactTime(a, b, c0, kRootLimit);
    if (root.found && result.time > root.t) {
      result = {true, root.t, static_cast<std::int32_t>(i)};
    }
  }
  return result;
}

}  // namespace steering
