#include "steering/choose_wind.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <vector>

#include "game/precision.h"
#include "game/rules.h"
#include "steering/collision.h"
#include "steering/issue_wind.h"
#include "steering/refusal_line.h"
#include "steering/threat_index.h"

namespace steering {

using game::magnitude;
using game::single;

namespace {

struct Candidate {
  float score = 0;
  Wind wind;
  std::size_t target = 0;
  float horizon = 0;
};

// Which heavier cloud a trial course meets first, in the form the caller asked for. The
// tick's threats are worked out at its first course, so that each course reads only them,
// and once a tick has checked 16 courses they are indexed: the index costs as much to build
// as some 15 to 30 courses cost without it, and most ticks check a few and never build it.
// The answers are the same either way.
class Courses {
 public:
  Courses(const WorldState& world, CollisionMode mode) : world_(world), indexed_(mode == CollisionMode::Indexed) {}

  CollisionPrediction meet(float vx, float vy) {
    if (!indexed_) return predictCollision(world_, vx, vy);
    if (index_) return index_->predict(vx, vy);
    if (++scans_ > kScansBeforeIndex) {
      index_.emplace(ownCloud(world_), threats_);
      threats_ = std::vector<Threat>();  // the index holds them now: their memory goes back
      return index_->predict(vx, vy);
    }
    if (scans_ == 1) threats_ = threatsOf(world_);
    return predictCollision(threats_, vx, vy);
  }

 private:
  static constexpr int kScansBeforeIndex = 16;
  const WorldState& world_;
  bool indexed_;
  int scans_ = 0;
  std::vector<Threat> threats_;
  std::optional<ThreatIndex> index_;
};

// What every candidate evaluation of one steering step shares.
struct Sweep {
  const WorldState& world;
  Courses& courses;  // checking a course may build the index
  const Cloud& own;
  double root;  // sqrt of our mass, unrounded: the wind formula uses it as is
  bool threatened;
  SteeringIo& io;
  RefusalLines refusals;
};

// Tests that do not depend on the horizon: not ourselves, a positive mass, no heavier than us.
bool mayBeTarget(const WorldState& world, std::size_t index) {
  const Cloud& target = world.clouds[index];
  return static_cast<std::int32_t>(index) != world.ownIndex && 0 < target.mass && !(ownCloud(world).mass < target.mass);
}

Wind windWithRoot(const Cloud& own, double root, const Cloud& target, float horizon) {
  const float px = single(double{target.x} + double{target.vx} * horizon);
  const float py = single(double{target.y} + double{target.vy} * horizon);
  const float needVx = single((double{px} - own.x) / horizon);
  const float needVy = single((double{py} - own.y) / horizon);
  const float dvx = single(double{needVx} - own.vx);
  const float dvy = single(double{needVy} - own.vy);
  return {single(dvx * root / game::kWindFactor), single(dvy * root / game::kWindFactor)};
}

// The wind that puts our centre where the target will be at `horizon`, if the target may
// be chased with it; prints a warning for a course that would meet a heavier cloud.
std::optional<Candidate> evaluate(const Sweep& sweep, std::size_t index, float horizon) {
  const Cloud& own = sweep.own;
  const Cloud& target = sweep.world.clouds[index];
  const Wind wind = windWithRoot(own, sweep.root, target, horizon);
  const float m = magnitude(wind.wx, wind.wy);

  const double ownMass = own.mass;
  const double targetMass = target.mass;
  if (m <= 1) return {};
  if (m >= 0.5 * ownMass) return {};
  if (m > target.mass) return {};
  if (ownMass - m < targetMass) return {};  // still at least as heavy after paying the wind
  if (!sweep.threatened && 0.1 * m > targetMass - m) return {};

  // The trial course adds the wind itself to our velocity, not the velocity change.
  const CollisionPrediction meet =
      sweep.courses.meet(single(double{own.vx} + wind.wx), single(double{own.vy} + wind.wy));
  if (meet.found) {
    sweep.refusals.print(meet.time);
    if (sweep.io.reasons != nullptr) sweep.io.reasons->refusedCourse(meet.cloud, meet.time);
    return {};
  }
  return Candidate{single(0.5 * m - 0.5 * targetMass), wind, index, horizon};
}

// The best target reachable at one horizon; on equal scores the earlier cloud stays.
// `targets` holds indices in list order.
std::optional<Candidate> bestAt(const Sweep& sweep, const std::vector<std::size_t>& targets, float horizon) {
  std::optional<Candidate> best;
  for (const std::size_t i : targets) {
    const std::optional<Candidate> candidate = evaluate(sweep, i, horizon);
    if (candidate && (!best || candidate->score < best->score)) best = candidate;
  }
  return best;
}

struct Scheduled {
  std::size_t index;
  PassWindow window;
};

// Every cloud in every pass: the plain sweep.
std::optional<Candidate> sweepExhaustive(const Sweep& sweep) {
  // Every pass looks at the same clouds in list order; pick them out once.
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < sweep.world.clouds.size(); ++i) {
    if (mayBeTarget(sweep.world, i)) targets.push_back(i);
  }
  for (const float horizon : sweepHorizons()) {
    if (auto best = bestAt(sweep, targets, horizon)) return best;
  }
  return std::nullopt;
}

// Each pass looks only at the clouds whose window holds it; they join the active list (kept
// in list order) in their first pass and leave it after their last. Outside its window a
// cloud is certain to fail the wind tests before anything is printed for it, so the passes
// decide exactly as the plain sweep does.
std::optional<Candidate> sweepPruned(const Sweep& sweep) {
  const PassWindows windows(sweep.own, sweep.threatened);
  std::vector<Scheduled> waiting;  // by first pass, then list order
  for (std::size_t i = 0; i < sweep.world.clouds.size(); ++i) {
    if (!mayBeTarget(sweep.world, i)) continue;
    const PassWindow window = windows.of(sweep.world.clouds[i]);
    if (!window.empty()) waiting.push_back({i, window});
  }
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const Scheduled& a, const Scheduled& b) { return a.window.first < b.window.first; });
  const auto byIndex = [](const Scheduled& a, const Scheduled& b) { return a.index < b.index; };
  std::vector<Scheduled> active, merged;
  std::vector<std::size_t> visit;
  auto next = waiting.begin();
  for (int pass = 0; pass < kSweepPasses; ++pass) {
    const auto joined = std::find_if(next, waiting.end(), [pass](const Scheduled& s) { return s.window.first > pass; });
    if (joined != next) {
      merged.clear();
      std::merge(active.begin(), active.end(), next, joined, std::back_inserter(merged), byIndex);
      active.swap(merged);
      next = joined;
    }
    std::erase_if(active, [pass](const Scheduled& s) { return s.window.last < pass; });
    if (active.empty()) continue;
    visit.clear();
    for (const Scheduled& s : active) visit.push_back(s.index);
    if (auto best = bestAt(sweep, visit, sweepHorizons()[static_cast<std::size_t>(pass)])) return best;
  }
  return std::nullopt;
}

// A sideways wind, clockwise from the line to the threat, using the present offset.
void evade(const WorldState& world, Courses& courses, SteeringIo& io) {
  const Cloud& own = ownCloud(world);
  const CollisionPrediction threat = courses.meet(own.vx, own.vy);
  if (!threat.found) return;
  if (io.reasons != nullptr) io.reasons->evading(threat.cloud, threat.time);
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

Wind windFor(const Cloud& own, const Cloud& target, float horizon) {
  return windWithRoot(own, std::sqrt(double{own.mass}), target, horizon);
}

void chooseWind(const WorldState& world, SteeringIo& io, SweepMode mode, CollisionMode collisions) {
  if (!hasOwnCloud(world)) return;
  const Cloud& own = ownCloud(world);
  Courses courses(world, collisions);
  const Sweep sweep{world,
                    courses,
                    own,
                    std::sqrt(double{own.mass}),
                    courses.meet(own.vx, own.vy).found,
                    io,
                    RefusalLines(io.console)};
  const std::optional<Candidate> best = mode == SweepMode::Pruned ? sweepPruned(sweep) : sweepExhaustive(sweep);
  if (best) {
    if (io.reasons != nullptr) io.reasons->chasing(best->target, best->horizon);
    issueWind(world, best->wind, io);
    return;
  }
  evade(world, courses, io);
}

}  // namespace steering
