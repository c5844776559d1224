// Small games that tests of the arena play out.
#pragma once

#include <cmath>
#include <cstddef>

#include "arena/sim/game.h"

namespace test_support {

/// Two network players in a small empty world: "rash" (id 0) blows itself straight into
/// "calm" (id 1), which absorbs it. The game is returned once that has happened (or after
/// 2,000 steps, should it not: the caller checks).
inline arena::Game rashMeetsCalm() {
  arena::GameSettings settings;
  settings.width = settings.height = 120;
  settings.rainClouds = 0;
  arena::Game game(settings);
  const int rash = *game.join("rash", arena::Controller::Network);
  const int calm = *game.join("calm", arena::Controller::Network);
  const auto& a = *game.world().find(game.players()[static_cast<std::size_t>(rash)].cloud);
  const auto& b = *game.world().find(game.players()[static_cast<std::size_t>(calm)].cloud);
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y, d = std::hypot(dx, dy);
  game.wind(rash, {static_cast<float>(20 * dx / d), static_cast<float>(20 * dy / d)});
  for (int step = 0; step < 2000 && game.players()[static_cast<std::size_t>(rash)].alive; ++step) game.step();
  return game;
}

}  // namespace test_support
