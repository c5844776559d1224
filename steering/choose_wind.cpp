#include "steering/choose_wind.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "steering/collision.h"
#include "steering/issue_wind.h"
#include "steering/precision.h"

namespace steering {
namespace {

struct Candidate {
  float score = 0;
  Wind wind;
};

// What every candidate evaluation of one steering step shares.
struct Sweep {
  const WorldState& world;
  const Cloud& own;
  double root;  // sqrt of our mass, unrounded: the wind formula uses it as is
  bool threatened;
  SteeringIo& io;
};

// Tests that do not depend on the horizon: not ourselves, a positive mass, no heavier than us.
bool mayBeTarget(const WorldState& world, std::size_t index) {
  const Cloud& target = world.clouds[index];
  return static_cast<std::int32_t>(index) != world.ownIndex && 0 < target.mass &&
         !(ownCloud(world).mass < target.mass);
}

// The wind that puts our centre where the target will be at `horizon`, if the target may
// be chased with it; prints a warning for a course that would meet a heavier cloud.
std::optional<Candidate> evaluate(const Sweep& sweep, const Cloud& target, float horizon) {
  const Cloud& own = sweep.own;
  const float px = single(double{target.x} + double{target.vx} * horizon);
  const float py = single(double{target.y} + double{target.vy} * horizon);
  const float needVx = single((double{px} - own.x) / horizon);
  const float needVy = single((double{py} - own.y) / horizon);
  const float dvx = single(double{needVx} - own.vx);
  const float dvy = single(double{needVy} - own.vy);
  const Wind wind{single(dvx * sweep.root / 5.0), single(dvy * sweep.root / 5.0)};
  const float m = magnitude(wind.wx, wind.wy);

  const double ownMass = own.mass;
  const double targetMass = target.mass;
  if (m <= 1) return {};
  if (m >= 0.5 * ownMass) return {};
  if (m > target.mass) return {};
  if (ownMass - m < targetMass) return {};  // still at least as heavy after paying the wind
  if (!sweep.threatened && 0.1 * m > targetMass - m) return {};

  // The trial course adds the wind itself to our velocity, not the velocity change.
  const CollisionPrediction meet = predictCollision(sweep.world, single(double{own.vx} + wind.wx),
                                                    single(double{own.vy} + wind.wy));
  if (meet.found) {
    sweep.io.console << "DIE in T minus " << meet.time << std::endl;
    return {};
  }
  return Candidate{single(0.5 * m - 0.5 * targetMass), wind};
}

// The best target reachable at one horizon; on equal scores the earlier cloud stays.
std::optional<Candidate> bestAt(const Sweep& sweep, const std::vector<std::size_t>& targets, float horizon) {
  std::optional<Candidate> best;
  for (const std::size_t i : targets) {
    const std::optional<Candidate> candidate = evaluate(sweep, sweep.world.clouds[i], horizon);
    if (candidate && (!best || candidate->score < best->score)) best = candidate;
  }
  return best;
}

// A sideways wind, clockwise from the line to the threat, using the present offset.
void evade(const WorldState& world, SteeringIo& io) {
  const Cloud& own = ownCloud(world);
  const CollisionPrediction threat = predictCollision(world, own.vx, own.vy);
  if (!threat.found) return;
  const Cloud& heavy = world.clouds[static_cast<std::size_t>(threat.cloud)];
  const float dx = single(double{heavy.x} - own.x);
  const float dy = single(double{heavy.y} - own.y);
  const double length = std::sqrt(double{dx} * dx + double{dy} * dy);
  // Centres that coincide give no sideways direction at all.
  if (length == 0) {
    io.console << "no evasion: the threat shares our centre" << std::endl;
    return;
  }
  const float nx = single(dy / length);
  const float ny = single(-dx / length);
  const double strength = own.mass / 3.0;
  issueWind(world, Wind{single(strength * nx), single(strength * ny)}, io);
}

}  // namespace

void chooseWind(const WorldState& world, SteeringIo& io) {
  if (!hasOwnCloud(world)) return;
  const Cloud& own = ownCloud(world);
  const Sweep sweep{world, own, std::sqrt(double{own.mass}), predictCollision(world, own.vx, own.vy).found, io};
  // Every pass looks at the same clouds in list order; pick them out once.
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < world.clouds.size(); ++i) {
    if (mayBeTarget(world, i)) targets.push_back(i);
  }
  float horizon = kFirstHorizon;
  for (int pass = 0; pass < kSweepPasses && !targets.empty(); ++pass) {
    const std::optional<Candidate> best = bestAt(sweep, targets, horizon);
    horizon = single(horizon + kHorizonStep);
    if (best) {
      issueWind(world, best->wind, io);
      return;
    }
  }
  evade(world, io);
}

}  // namespace steering
