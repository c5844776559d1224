// The steering step: chase the best lighter cloud we can reach, else dodge a heavier one.
#pragma once

#include "link/world_state.h"
#include "steering/steering_io.h"

namespace steering {

inline constexpr int kSweepPasses = 1000;
inline constexpr float kFirstHorizon = 0.1f;
inline constexpr double kHorizonStep = 0.1;

/// Sweeps interception times 0.1, 0.2, ... and issues the wind for the best target of the
/// first time at which any target is reachable; failing that, and when our course meets a
/// cloud at least as heavy, issues a sideways wind of a third of our mass. Does nothing
/// when the world has no own cloud. Lets ConnectionLost from sending the wind pass.
void chooseWind(const WorldState& world, SteeringIo& io);

}  // namespace steering
