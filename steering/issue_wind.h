// The last step of a tick: show the wind, screen it against our mass, send it.
#pragma once

#include "game/world_state.h"
#include "steering/steering_io.h"

namespace steering {

/// Prints "wx wy |w|" and sends the wind when 1 <= |w| <= mass/2 (bounds inclusive)
/// and every number in it is finite. The world must have an own cloud.
void issueWind(const WorldState& world, const Wind& wind, SteeringIo& io);

}  // namespace steering
