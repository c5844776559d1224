#include "arena/sim/bots.h"

#include <cmath>
#include <limits>

#include "arena/sim/exact_math.h"
#include "arena/sim/planner.h"
#include "arena/sim/zephy_mind.h"

namespace arena {
namespace {

constexpr double kChaseSpeed = 30;

/// A player on a connection: no opponent, but the records name it too.
constexpr char kNetworkName[] = "network";

// A random direction, without trigonometry (whose last bits differ between libraries).
void randomDirection(Random& whims, double& ux, double& uy) {
  for (;;) {
    ux = whims.uniform(-1, 1);
    uy = whims.uniform(-1, 1);
    const double length = exactHypot(ux, uy);
    if (length > 0.01 && length <= 1) {
      ux /= length;
      uy /= length;
      return;
    }
  }
}

std::optional<Decision> drift(const World&, const ArenaCloud& own, std::int64_t, Random& whims) {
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
std::optional<Decision> chase(const World& world, const ArenaCloud& own, std::int64_t, Random&) {
  const ArenaCloud* prey = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const ArenaCloud& c : world.clouds()) {
    if (c.id == own.id || !(c.mass < 0.8 * own.mass)) continue;
    const double gap = exactHypot(double{c.x} - own.x, double{c.y} - own.y);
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
  if (exactHypot(dvx, dvy) < 5) return decision;  // close enough to the course already
  const double root = std::sqrt(double{own.mass});
  double wx = dvx * root / 5, wy = dvy * root / 5;
  const double cap = own.mass / 8.0, size = exactHypot(wx, wy);
  if (size > cap) {
    wx *= cap / size;
    wy *= cap / size;
  }
  decision.wind = game::Wind{static_cast<float>(wx), static_cast<float>(wy)};
  return decision;
}

// The very steering code the player program runs, on the very world a state block would
// tell it.
std::optional<Decision> zephy(const World& world, const ArenaCloud& own, std::int64_t step, Random&) {
  return zephyDecision(seenBy(world, step, world.indexOf(own.id)));
}

std::optional<Decision> pilot(const World& world, const ArenaCloud& own, std::int64_t, Random&) {
  return planWind(world, own);
}

// The README's list of opponents begins each entry with the name and what it does.
constexpr Opponent kOpponents[] = {
    {Controller::Idle, "idle", "never blows", nullptr},
    {Controller::Drifter, "drifter", "now and then blows a random gust", drift},
    {Controller::Chaser, "chaser", "heads for the nearest clearly lighter cloud", chase},
    {Controller::Pilot, "pilot", "plans one wind to a lighter cloud it can reach", pilot},
    {Controller::Zephy, "zephy", "is zephy itself, in-process", zephy},
};

const Opponent* opponentOf(Controller controller) {
  for (const Opponent& o : kOpponents) {
    if (o.controller == controller) return &o;
  }
  return nullptr;
}

}  // namespace

std::span<const Opponent> builtInOpponents() { return kOpponents; }

std::string opponentList() {
  std::string list;
  for (const Opponent& o : kOpponents) {
    if (!list.empty()) list += ", ";
    list += o.name;
  }
  return list;
}

const char* controllerName(Controller controller) {
  if (controller == Controller::Network) return kNetworkName;
  const Opponent* opponent = opponentOf(controller);
  return opponent != nullptr ? opponent->name : "?";
}

std::string controllerNames(const std::vector<Controller>& controllers) {
  std::string list;
  for (const Controller c : controllers) {
    if (!list.empty()) list += ',';
    list += controllerName(c);
  }
  return list;
}

std::optional<Controller> opponentFromName(const std::string& name) {
  for (const Opponent& o : kOpponents) {
    if (name == o.name) return o.controller;
  }
  return std::nullopt;
}

std::optional<Controller> controllerFromName(const std::string& name) {
  if (name == kNetworkName) return Controller::Network;
  return opponentFromName(name);
}

std::optional<Decision> decideWind(Controller controller, const World& world, std::uint32_t ownCloud, std::int64_t step,
                                   Random& whims) {
  const ArenaCloud* own = world.find(ownCloud);
  const Opponent* opponent = opponentOf(controller);
  if (own == nullptr || opponent == nullptr || opponent->decide == nullptr) return std::nullopt;
  std::optional<Decision> decision = opponent->decide(world, *own, step, whims);
  if (decision) decision->step = step;
  return decision;
}

}  // namespace arena
