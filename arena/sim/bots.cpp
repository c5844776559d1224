#include "arena/sim/bots.h"

#include <cmath>
#include <limits>

#include "steering/choose_wind.h"

namespace arena {
namespace {

constexpr double kChaseSpeed = 30;

struct ControllerName {
  Controller controller;
  const char* name;
};
constexpr ControllerName kControllerNames[] = {
    {Controller::Network, "network"}, {Controller::Idle, "idle"},   {Controller::Drifter, "drifter"},
    {Controller::Chaser, "chaser"},   {Controller::Zephy, "zephy"},
};

// A random direction, without trigonometry (whose last bits differ between libraries).
void randomDirection(Random& whims, double& ux, double& uy) {
  for (;;) {
    ux = whims.uniform(-1, 1);
    uy = whims.uniform(-1, 1);
    const double length = std::hypot(ux, uy);
    if (length > 0.01 && length <= 1) {
      ux /= length;
      uy /= length;
      return;
    }
  }
}

std::optional<game::Wind> drift(const ArenaCloud& own, Random& whims) {
  double ux, uy;
  randomDirection(whims, ux, uy);
  const double strength = whims.uniform(1, std::max(1.0, own.mass / 10.0));
  if (whims.unit() < 0.7) return std::nullopt;  // mostly lets the wind be
  return game::Wind{static_cast<float>(ux * strength), static_cast<float>(uy * strength)};
}

// Heads for the nearest clearly lighter cloud at a fixed cruising speed.
std::optional<game::Wind> chase(const World& world, const ArenaCloud& own) {
  const ArenaCloud* prey = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const ArenaCloud& c : world.clouds()) {
    if (c.id == own.id || !(c.mass < 0.8 * own.mass)) continue;
    const double gap = std::hypot(double{c.x} - own.x, double{c.y} - own.y);
    if (gap < best) {
      best = gap;
      prey = &c;
    }
  }
  if (prey == nullptr || best == 0) return std::nullopt;
  const double wantVx = (prey->x - own.x) / best * kChaseSpeed;
  const double wantVy = (prey->y - own.y) / best * kChaseSpeed;
  const double dvx = wantVx - own.vx, dvy = wantVy - own.vy;
  if (std::hypot(dvx, dvy) < 5) return std::nullopt;  // close enough to the course already
  const double root = std::sqrt(double{own.mass});
  double wx = dvx * root / 5, wy = dvy * root / 5;
  const double cap = own.mass / 8.0, size = std::hypot(wx, wy);
  if (size > cap) {
    wx *= cap / size;
    wy *= cap / size;
  }
  return game::Wind{static_cast<float>(wx), static_cast<float>(wy)};
}

// zephy itself, in-process: the very steering code the player program runs, on the very
// world a state block would tell it.
std::optional<game::Wind> zephy(const World& world, std::uint32_t ownCloud) {
  game::WorldState state;
  state.ownIndex = world.indexOf(ownCloud);
  state.clouds.assign(world.clouds().begin(), world.clouds().end());  // what players see of each
  std::optional<game::Wind> chosen;
  steering::SteeringIo io{steering::silentConsole(), [&](const game::Wind& wind) { chosen = wind; }};
  steering::chooseWind(state, io);
  return chosen;
}

}  // namespace

const char* controllerName(Controller controller) {
  for (const auto& entry : kControllerNames) {
    if (entry.controller == controller) return entry.name;
  }
  return "?";
}

std::optional<Controller> controllerFromName(const std::string& name) {
  for (const auto& entry : kControllerNames) {
    if (name == entry.name) return entry.controller;
  }
  return std::nullopt;
}

std::optional<game::Wind> decideWind(Controller controller, const World& world, std::uint32_t ownCloud,
                                     Random& whims) {
  const ArenaCloud* own = world.find(ownCloud);
  if (own == nullptr) return std::nullopt;
  switch (controller) {
    case Controller::Drifter:
      return drift(*own, whims);
    case Controller::Chaser:
      return chase(world, *own);
    case Controller::Zephy:
      return zephy(world, ownCloud);
    case Controller::Idle:
    case Controller::Network:
      break;
  }
  return std::nullopt;
}

}  // namespace arena
