#include "steering/collision.h"

#include <cmath>
#include <cstddef>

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

}  // namespace steering
