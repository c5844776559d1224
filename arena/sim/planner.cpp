#include "arena/sim/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "arena/sim/course.h"
#include "game/precision.h"
#include "game/rules.h"

namespace arena {
namespace {

using game::magnitude;
using game::single;

// Interception times a new plan may aim for, in seconds; later ones cost less wind.
constexpr double kInterceptions[] = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 10, 12, 14, 17, 20, 25, 30, 40, 50, 60};

// Dodging directions as (away from the threat, across it): rational points of the unit
// circle, so that no trigonometry (whose last bits differ between libraries) is needed.
// Straight away comes first: on equal winds, the earlier direction is kept.
constexpr double kDodgeDirections[][2] = {
    {1, 0},
    {12 / 13., 5 / 13.},
    {12 / 13., -5 / 13.},
    {4 / 5., 3 / 5.},
    {4 / 5., -3 / 5.},
    {3 / 5., 4 / 5.},
    {3 / 5., -4 / 5.},
    {5 / 13., 12 / 13.},
    {5 / 13., -12 / 13.},
    {0, 1},
    {0, -1},
    {-5 / 13., 12 / 13.},
    {-5 / 13., -12 / 13.},
    {-3 / 5., 4 / 5.},
    {-3 / 5., -4 / 5.},
    {-4 / 5., 3 / 5.},
    {-4 / 5., -3 / 5.},
    {-12 / 13., 5 / 13.},
    {-12 / 13., -5 / 13.},
    {-1, 0},
};

// Halvings of the dodging wind's size: its last one is within 1/2^20 of the largest wind.
constexpr int kDodgeHalvings = 20;

// What every question of one decision shares: the other clouds and their courses, worked
// out once.
struct Foresight {
  const World& world;
  const ArenaCloud& own;
  const PilotTuning& tuning;
  std::vector<const ArenaCloud*> others;
  std::vector<Course> courses;
};

// Far enough to see what threatens the latest interception soon after it.
double foresightOf(const PilotTuning& tuning) {
  return std::max(tuning.lookAhead + tuning.safetyMargin, tuning.threatHorizon);
}

Foresight foresee(const World& world, const ArenaCloud& own, const PilotTuning& tuning) {
  Foresight f{world, own, tuning, {}, {}};
  f.others.reserve(world.clouds().size());
  f.courses.reserve(world.clouds().size());
  for (const ArenaCloud& c : world.clouds()) {
    if (c.id == own.id || !(c.mass > 0)) continue;
    f.others.push_back(&c);
    f.courses.push_back(courseOf(world, c, foresightOf(tuning)));
  }
  return f;
}

// Whether this cloud would absorb ours, were ours of `mass`: heavier, or as heavy and older.
bool outweighs(const ArenaCloud& other, float mass, std::uint32_t ownId) {
  return other.mass > mass || (other.mass == mass && other.id < ownId);
}

struct Encounter {
  std::size_t index;  ///< into Foresight::others
  double time;
};

// The first contact of our course with a cloud that would absorb us, and with one we
// would absorb.
struct Outlook {
  std::optional<Encounter> threat, prey;
};

Outlook outlookOf(const Foresight& f, const Course& ours, float mass) {
  Outlook outlook;
  for (std::size_t i = 0; i < f.others.size(); ++i) {
    const bool threat = outweighs(*f.others[i], mass, f.own.id);
    const std::optional<double> contact = firstContact(ours, f.courses[i], threat ? f.tuning.clearance : 0);
    if (!contact) continue;
    auto& first = threat ? outlook.threat : outlook.prey;
    if (!first || *contact < first->time) first = Encounter{i, *contact};
  }
  return outlook;
}

// Nothing heavier reaches us before the threat horizon, nor soon after we meet the target.
bool safe(const Foresight& f, const Outlook& outlook, double meeting) {
  if (!outlook.threat) return true;
  return outlook.threat->time >= std::max(meeting + f.tuning.safetyMargin, f.tuning.threatHorizon);
}

// Our cloud just after a wind, as the world would leave it.
struct Trial {
  float vx, vy, mass;
};

Trial afterWind(const ArenaCloud& own, game::Wind wind) {
  const double root = std::sqrt(double{own.mass});
  return {single(own.vx + game::kWindFactor * wind.wx / root), single(own.vy + game::kWindFactor * wind.wy / root),
          single(double{own.mass} - magnitude(wind))};
}

Course trialCourse(const Foresight& f, const Trial& trial, double horizon) {
  return courseOf(f.world, f.own.x, f.own.y, trial.vx, trial.vy, trial.mass, horizon);
}

// The wind that puts our centre on (x, y) after `seconds`.
game::Wind windToward(const ArenaCloud& own, double x, double y, double seconds) {
  const double root = std::sqrt(double{own.mass});
  const double dvx = (x - own.x) / seconds - own.vx;
  const double dvy = (y - own.y) / seconds - own.vy;
  return {single(dvx * root / game::kWindFactor), single(dvy * root / game::kWindFactor)};
}

struct Plan {
  std::size_t target;
  game::Wind wind;
  double meeting;
  float score;
};

// The plan to meet cloud i after about `seconds`, if it pays better than `bar` and is safe.
std::optional<Plan> chaseAt(const Foresight& f, std::size_t i, double seconds, float bar) {
  const ArenaCloud& target = *f.others[i];
  double aimX, aimY;
  f.courses[i].positionAt(seconds, aimX, aimY);
  const game::Wind wind = windToward(f.own, aimX, aimY, seconds);
  const float cost = magnitude(wind);
  if (cost > f.tuning.costShare * target.mass || f.world.checkWind(f.own.id, wind)) return std::nullopt;
  const Trial trial = afterWind(f.own, wind);
  if (!(target.mass < f.tuning.preyShare * trial.mass)) return std::nullopt;
  const float score = single((double{target.mass} - cost) / (seconds + f.tuning.timeBias));
  if (!(score > bar)) return std::nullopt;
  const Course ours = trialCourse(f, trial, std::max(seconds + f.tuning.safetyMargin, f.tuning.threatHorizon));
  const std::optional<double> meeting = firstContact(ours, f.courses[i]);
  if (!meeting || !safe(f, outlookOf(f, ours, trial.mass), *meeting)) return std::nullopt;
  return Plan{i, wind, *meeting, score};
}

// The best-paying safe plan over every lighter cloud and interception time.
std::optional<Plan> bestChase(const Foresight& f) {
  std::optional<Plan> best;
  for (std::size_t i = 0; i < f.others.size(); ++i) {
    const float mass = f.others[i]->mass;
    if (!(mass < f.tuning.preyShare * f.own.mass)) continue;
    for (const double seconds : kInterceptions) {
      if (seconds > f.tuning.lookAhead) break;
      const float bar = best ? best->score : 0.0f;
      // Even a free wind would not beat the best plan at this or any later time.
      if (!(mass / (seconds + f.tuning.timeBias) > bar)) break;
      if (auto plan = chaseAt(f, i, seconds, bar)) best = plan;
    }
  }
  return best;
}

// Whether a wind leaves no heavier cloud able to reach us before the threat horizon.
bool clears(const Foresight& f, game::Wind wind) {
  if (f.world.checkWind(f.own.id, wind)) return false;
  const Trial trial = afterWind(f.own, wind);
  return !outlookOf(f, trialCourse(f, trial, f.tuning.threatHorizon), trial.mass).threat;
}

game::Wind scaled(double ux, double uy, double size) { return {single(ux * size), single(uy * size)}; }

// The smallest wind along (ux, uy) that clears every threat, if even the largest does.
std::optional<game::Wind> leastClearingAlong(const Foresight& f, double ux, double uy) {
  double low = kMinWind, high = 0.5 * f.own.mass;
  if (!clears(f, scaled(ux, uy, high))) return std::nullopt;
  for (int i = 0; i < kDodgeHalvings; ++i) {
    const double middle = (low + high) / 2;
    (clears(f, scaled(ux, uy, middle)) ? high : low) = middle;
  }
  return scaled(ux, uy, high);
}

// The unit vector from the threat's centre to ours (any, should they coincide).
void awayFrom(const ArenaCloud& own, const ArenaCloud& threat, double& ux, double& uy) {
  const double dx = double{own.x} - threat.x, dy = double{own.y} - threat.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  ux = length > 0 ? dx / length : 1;
  uy = length > 0 ? dy / length : 0;
}

// The wind that puts off the threat the longest, when no wind clears it: the largest in
// the direction that meets a heavier cloud latest, if that is later than now.
std::optional<game::Wind> longestReprieve(const Foresight& f, double ax, double ay, double dueIn) {
  std::optional<game::Wind> best;
  double latest = dueIn;
  for (const auto& [along, across] : kDodgeDirections) {
    const game::Wind wind = scaled(along * ax - across * ay, along * ay + across * ax, 0.5 * f.own.mass);
    if (f.world.checkWind(f.own.id, wind)) continue;
    const Trial trial = afterWind(f.own, wind);
    const Outlook outlook = outlookOf(f, trialCourse(f, trial, f.tuning.threatHorizon), trial.mass);
    const double due = outlook.threat ? outlook.threat->time : f.tuning.threatHorizon;
    if (due > latest) {
      latest = due;
      best = wind;
    }
  }
  return best;
}

std::optional<game::Wind> dodge(const Foresight& f, const Encounter& threat) {
  double ax, ay;
  awayFrom(f.own, *f.others[threat.index], ax, ay);
  std::optional<game::Wind> least;
  for (const auto& [along, across] : kDodgeDirections) {
    const auto wind = leastClearingAlong(f, along * ax - across * ay, along * ay + across * ax);
    if (wind && (!least || magnitude(*wind) < magnitude(*least))) least = wind;
  }
  return least ? least : longestReprieve(f, ax, ay, threat.time);
}

Decision chasing(const Foresight& f, std::size_t target, double meeting, std::optional<game::Wind> wind) {
  Decision d;
  d.kind = Decision::Kind::Chase;
  d.wind = wind;
  d.target = f.others[target]->id;
  d.time = single(meeting);
  double x, y;
  f.courses[target].positionAt(std::min(meeting, f.courses[target].end), x, y);
  d.aimX = single(x);
  d.aimY = single(y);
  return d;
}

Decision evading(const Foresight& f, const Encounter& threat, std::optional<game::Wind> wind) {
  Decision d;
  d.kind = Decision::Kind::Evade;
  d.wind = wind;
  d.threat = f.others[threat.index]->id;
  d.time = single(threat.time);
  return d;
}

}  // namespace

Decision planWind(const World& world, const ArenaCloud& own, const PilotTuning& tuning) {
  const Foresight f = foresee(world, own, tuning);
  const Outlook coast = outlookOf(f, courseOf(world, own, foresightOf(tuning)), own.mass);
  // The course already meets a lighter cloud before anything heavier meets us: coast on it.
  const auto& prey = coast.prey;
  if (prey && prey->time <= tuning.lookAhead && safe(f, coast, prey->time)) {
    return chasing(f, prey->index, prey->time, std::nullopt);
  }
  // A new plan, safe by construction, also takes us out of harm's way.
  if (const auto plan = bestChase(f)) return chasing(f, plan->target, plan->meeting, plan->wind);
  const auto& threat = coast.threat;
  if (threat && threat->time < tuning.threatHorizon) return evading(f, *threat, dodge(f, *threat));
  return Decision{};
}

}  // namespace arena
