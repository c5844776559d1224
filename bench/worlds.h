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

}  // namespace bench
