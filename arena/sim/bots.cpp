#include "arena/sim/bots.h"

#include <cmath>
#include <limits>

#include "arena/sim/planner.h"
#include "arena/sim/zephy_mind.h"

namespace arena {
namespace {

constexpr double kChaseSpeed = 30;

struct ControllerName {
  Controller controller;
  const char* name;
};
constexpr ControllerName kControllerNames[] = {
    {Controller::Network, "network"}, {Controller::Idle, "idle"},   {Controller::Drifter, "drifter"},
    {Controller::Chaser, "chaser"},   {Controller::Zephy, "zephy"},     {Controller::Pilot, "pilot"},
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

Decision drift(const ArenaCloud& own, Random& whims) {
  double ux, uy;
  randomDirection(whims, ux, uy);
  const double strength = whims.uniform(1, std::max(1.0, own.mass / 10.0));
  Decision decision;
  decision.kind = Decision::Kind::Drift;
  if (whims.unit() < 0.7) return decision;  // mostly lets the wind be
  decision.wind = game::Wind{static_cast<float>(ux * strength), static_cast<float>(uy * strength)};
  return decision;
}

// Heads for the nearest clearly lighter cloud at a fixed cruising speed.
Decision chase(const World& world, const ArenaCloud& own) {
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
  Decision decision;
  if (prey == nullptr || best == 0) return decision;
  decision.kind = Decision::Kind::Chase;
  decision.target = prey->id;
  decision.time = static_cast<float>(best / kChaseSpeed);  // at cruising speed, were it to sit still
  decision.aimX = prey->x;
  decision.aimY = prey->y;
  const double wantVx = (prey->x - own.x) / best * kChaseSpeed;
  const double wantVy = (prey->y - own.y) / best * kChaseSpeed;
  const double dvx = wantVx - own.vx, dvy = wantVy - own.vy;
  if (std::hypot(dvx, dvy) < 5) return decision;  // close enough to the course already
  const double root = std::sqrt(double{own.mass});
  double wx = dvx * root / 5, wy = dvy * root / 5;
  const double cap = own.mass / 8.0, size = std::hypot(wx, wy);
  if (size > cap) {
    wx *= cap / size;
    wy *= cap / size;
  }
  decision.wind = game::Wind{static_cast<float>(wx), static_cast<float>(wy)};
  return decision;
}

}  // namespace

const char* controllerName(Controller controller) {
  for (const auto& entry : kControllerNames) {
    if (entry.controller == controller) return entry.name;
  }
  return "?";
}

std::string controllerNames(const std::vector<Controller>& controllers) {
  std::string list;
  for (const Controller c : controllers) {
    if (!list.empty()) list += ',';
    list += controllerName(c);
  }
  return list;
}

std::optional<Controller> controllerFromName(const std::string& name) {
  for (const auto& entry : kControllerNames) {
    if (name == entry.name) return entry.controller;
  }
  return std::nullopt;
}

std::optional<Decision> decideWind(Controller controller, const World& world, std::uint32_t ownCloud,
                                   std::int64_t step, Random& whims) {
  const ArenaCloud* own = world.find(ownCloud);
  if (own == nullptr) return std::nullopt;
  std::optional<Decision> decision;
  switch (controller) {
    case Controller::Drifter:
      decision = drift(*own, whims);
      break;
    case Controller::Chaser:
      decision = chase(world, *own);
      break;
    case Controller::Zephy:
      // The very steering code the player program runs, on the very world a state block
      // would tell it.
      decision = zephyDecision(seenBy(world, step, world.indexOf(ownCloud)));
      break;
    case Controller::Pilot:
      decision = planWind(world, *own);
      break;
    case Controller::Idle:
    case Controller::Network:
      break;
  }
  if (decision) decision->step = step;
  return decision;
}

}  // namespace arena
