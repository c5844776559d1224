// Small helpers for steering tests: worlds from cloud lists, and a run that records
// what the steering printed and which winds it sent.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "game/world_state.h"
#include "steering/choose_wind.h"

namespace test_support {

/// How many times the tests that compare a fast form with the plain one multiply their
/// random worlds: the instrumented builds run a fifth of them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kWorldScale = 1;
#else
inline constexpr int kWorldScale = 5;
#endif

using game::Cloud;
using game::Wind;
using game::WorldState;

inline WorldState makeWorld(std::vector<Cloud> clouds, std::int32_t ownIndex = 0) {
  WorldState world;
  world.clouds = std::move(clouds);
  world.ownIndex = ownIndex;
  return world;
}

struct Steered {
  std::string console;
  std::vector<Wind> sent;
};

inline Steered steer(const WorldState& world) {
  std::ostringstream console;
  Steered result;
  steering::SteeringIo io{console, [&](const Wind& wind) { result.sent.push_back(wind); }};
  steering::chooseWind(world, io);
  result.console = console.str();
  return result;
}

}  // namespace test_support
