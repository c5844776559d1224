#include "steering/issue_wind.h"

#include <cmath>
#include <ostream>

#include "game/precision.h"

namespace steering {

using game::magnitude;

namespace {

// A NaN's sign is the processor's: x86 sets it on the NaN an infinity makes, ARM and s390x
// do not. It means nothing here, and is shown cleared, so that every processor prints "nan".
float shown(float value) { return std::isnan(value) ? std::copysign(value, 1.0f) : value; }

}  // namespace

void issueWind(const WorldState& world, const Wind& wind, SteeringIo& io) {
  const float m = magnitude(wind.wx, wind.wy);
  io.console << shown(wind.wx) << ' ' << shown(wind.wy) << ' ' << shown(m) << std::endl;
  // A non-finite wind would be a meaningless command to the server.
  if (!std::isfinite(wind.wx) || !std::isfinite(wind.wy) || !std::isfinite(m)) {
    io.console << "wind not sent: not a finite number" << std::endl;
    return;
  }
  if (m < 1) return;
  if (m > 0.5 * double{ownCloud(world).mass}) return;
  io.sendWind(wind);
}

}  // namespace steering
