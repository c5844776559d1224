// The steering step: chase the best lighter cloud we can reach, else dodge a heavier one.
#pragma once

#include "game/world_state.h"
#include "steering/steering_io.h"
#include "steering/sweep_window.h"

namespace steering {

/// How the target sweep visits the clouds. Both give the same decisions and console lines;
/// Exhaustive evaluates every cloud in every pass (the plain form, kept as the reference).
enum class SweepMode { Pruned, Exhaustive };

/// How a trial course is checked against the heavier clouds. Both give the same answers to
/// the bit; Scan looks at every cloud for every course (the plain form, kept as the reference),
/// Indexed prepares the tick's threats once and leaves out those proven to come too late.
enum class CollisionMode { Indexed, Scan };

/// Sweeps interception times 0.1, 0.2, ... and issues the wind for the best target of the
/// first time at which any target is reachable; failing that, and when our course meets a
/// cloud at least as heavy, issues a sideways wind of a third of our mass. Does nothing
/// when the world has no own cloud. Lets ConnectionLost from sending the wind pass.
void chooseWind(const WorldState& world, SteeringIo& io, SweepMode mode = SweepMode::Pruned,
                CollisionMode collisions = CollisionMode::Indexed);

/// The wind that brings our centre to where the target will be at the horizon.
Wind windFor(const Cloud& own, const Cloud& target, float horizon);

}  // namespace steering
