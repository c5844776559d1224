// Seeded worlds for the benchmarks.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <random>

#include "game/world_state.h"

namespace bench {

using game::Cloud;
using game::WorldState;

/// A world as play leaves it: mostly small rain clouds (every wind ejects one) and a tenth
/// thunderstorms, spread at the density of 100 clouds on 1000 x 1000, ours mid-sized at
/// the centre, so that some target is usually reachable within a few passes.
inline WorldState typicalWorld(int clouds, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  const float side = 1000.0f * std::sqrt(std::max(1.0f, static_cast<float>(clouds) / 100.0f));
  std::uniform_real_distribution<float> position(0, side), drift(-5, 5), speed(-20, 20);
  std::uniform_real_distribution<float> rainMass(0.5f, 8), stormMass(20, 200), pick(0, 1);
  WorldState world;
  world.ownIndex = 0;
  world.clouds.push_back({side / 2, side / 2, 0, 0, 100});
  for (int i = 1; i < clouds; ++i) {
    if (pick(rng) < 0.9f) {
      world.clouds.push_back({position(rng), position(rng), drift(rng), drift(rng), rainMass(rng)});
    } else {
      world.clouds.push_back({position(rng), position(rng), speed(rng), speed(rng), stormMass(rng)});
    }
  }
  return world;
}

/// The typical world whose first cloud after ours is a target reachable within the first
/// passes (mass 40, 30 units away, moving with us), so that every tick ends in a wind: the
/// world the wire bench serves.
inline WorldState typicalWorldWithTarget(int clouds, std::uint32_t seed = 1) {
  WorldState world = typicalWorld(clouds, seed);
  const Cloud& own = world.clouds[0];
  world.clouds[1] = Cloud{own.x + 30, own.y, own.vx, own.vy, 40};
  return world;
}

/// Nothing is reachable at any horizon: every other cloud is light and far, so each one
/// is evaluated (and refused for the wind it would need) in all 1,000 passes.
inline WorldState unreachableWorld(int clouds, std::uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> angle(0, 6.2831853f), distance(2000, 5000);
  WorldState world;
  world.ownIndex = 0;
  world.clouds.push_back({0, 0, 0, 0, 100});
  for (int i = 1; i < clouds; ++i) {
    const float a = angle(rng), d = distance(rng);
    world.clouds.push_back({d * std::cos(a), d * std::sin(a), 0, 0, 2});
  }
  return world;
}

/// A crowd around our cloud (mass 100, at rest at the centre): every other cloud 30 to
/// 3,000 units away, drifting at up to ~28 units/s (each component within ±20); a third
/// heavier than us, the rest lighter. Most courses to a target meet a heavier cloud, so
/// the sweep refuses course after course and prints a DIE line for each.
inline WorldState denseCrowd(int clouds, std::uint32_t seed = 3) {
  std::mt19937 rng(seed);
  // Spread evenly over the ring's area: the squared distance is uniform.
  std::uniform_real_distribution<float> angle(0, 6.2831853f), square(30.0f * 30.0f, 3000.0f * 3000.0f), drift(-20, 20);
  std::uniform_real_distribution<float> heavyMass(100, 300), lightMass(1, 99);
  WorldState world;
  world.ownIndex = 0;
  world.clouds.push_back({0, 0, 0, 0, 100});
  for (int i = 1; i < clouds; ++i) {
    const float a = angle(rng), d = std::sqrt(square(rng));
    const float mass = i % 3 == 0 ? heavyMass(rng) : lightMass(rng);
    world.clouds.push_back({d * std::cos(a), d * std::sin(a), drift(rng), drift(rng), mass});
  }
  return world;
}

/// A heavier cloud overlaps ours (mass 100, at rest at the centre) and drifts, so every
/// course meets it when they part; 40 lighter targets near us stay within reach of a wind
/// in most passes, and all of them are refused. The other clouds are heavier ones drifting
/// 30 to 3,000 units away.
inline WorldState overlappedWorld(int clouds, std::uint32_t seed = 4) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> angle(0, 6.2831853f), distance(30, 3000), near(50, 100), drift(-20, 20);
  std::uniform_real_distribution<float> heavyMass(100, 300), targetMass(30, 45);
  WorldState world;
  world.ownIndex = 0;
  world.clouds.push_back({0, 0, 0, 0, 100});
  world.clouds.push_back({6, 2, 3, -1, 150});
  for (int i = 2; i < clouds; ++i) {
    const bool target = i < 42;
    const float a = angle(rng), d = target ? near(rng) : distance(rng);
    world.clouds.push_back(target ? Cloud{d * std::cos(a), d * std::sin(a), 0, 0, targetMass(rng)}
                                  : Cloud{d * std::cos(a), d * std::sin(a), drift(rng), drift(rng), heavyMass(rng)});
  }
  return world;
}

}  // namespace bench
