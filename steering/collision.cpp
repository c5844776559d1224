#include "steering/collision.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "game/precision.h"
#include "steering/contact.h"

namespace steering {

using game::single;

CollisionPrediction predictCollision(const WorldState& world, float trialVx, float trialVy) {
  CollisionPrediction result;
  const Cloud& own = ownCloud(world);
  const float ownRadius = single(std::sqrt(double{own.mass}));
  for (std::size_t i = 0; i < world.clouds.size(); ++i) {
    if (!contact::isThreat(world, i)) continue;
    const Cloud& c = world.clouds[i];
    const contact::Offset o = contact::offsetOf(own, ownRadius, c);
    const QuadraticRoot root = contact::contactAlong(o.dx, o.dy, o.c0, c.vx, c.vy, trialVx, trialVy);
    if (root.found && result.time > root.t) {
      result = {true, root.t, static_cast<std::int32_t>(i)};
    }
  }
  return result;
}

std::vector<Threat> threatsOf(const WorldState& world) {
  std::vector<Threat> threats;
  const Cloud& own = ownCloud(world);
  const float ownRadius = single(std::sqrt(double{own.mass}));
  for (std::size_t i = 0; i < world.clouds.size(); ++i) {
    if (!contact::isThreat(world, i)) continue;
    const Cloud& c = world.clouds[i];
    const contact::Offset o = contact::offsetOf(own, ownRadius, c);
    threats.push_back({o.dx, o.dy, o.dd, o.c0, c.vx, c.vy, static_cast<std::int32_t>(i)});
  }
  return threats;
}

CollisionPrediction predictCollision(const std::vector<Threat>& threats, float trialVx, float trialVy) {
  CollisionPrediction result;
  for (const Threat& t : threats) {
    const QuadraticRoot root = contact::contactAlong(t.dx, t.dy, t.c0, t.vx, t.vy, trialVx, trialVy);
    if (root.found && result.time > root.t) result = {true, root.t, t.cloud};
  }
  return result;
}

}  // namespace steering
