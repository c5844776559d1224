// Random seeded worlds: whatever the steering sends must pass the game's acceptance
// rules when checked again independently, in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

constexpr double kHorizon = 99999;

enum class Course { Clear, Meets, KnifeEdge };

// Whether our cloud, moving with (vx, vy), touches `heavy` in (0, kHorizon); near-ties
// (grazes, contacts at the very ends of the window) are reported as knife edges.
Course courseAgainst(const Cloud& own, double vx, double vy, const Cloud& heavy) {
  const double reach = std::sqrt(double{own.mass}) + std::sqrt(double{heavy.mass});
  const double dx = double{heavy.x} - own.x, dy = double{heavy.y} - own.y;
  const double ux = heavy.vx - vx, uy = heavy.vy - vy;
  const double a = ux * ux + uy * uy;
  if (a == 0) return Course::Clear;
  const double b = 2 * (dx * ux + dy * uy);
  const double c = dx * dx + dy * dy - reach * reach;
  const double disc = b * b - 4 * a * c;
  const double scale = b * b + std::fabs(4 * a * c);
  if (std::fabs(disc) <= 1e-4 * scale) return Course::KnifeEdge;
  if (disc < 0) return Course::Clear;
  const double s = std::sqrt(disc);
  const double t1 = (-b - s) / (2 * a), t2 = (-b + s) / (2 * a);
  for (const double t : {t1, t2}) {
    const double tolerance = 1e-3 * (1 + std::fabs(t));
    if (std::fabs(t) < tolerance || std::fabs(t - kHorizon) < tolerance) return Course::KnifeEdge;
  }
  const bool inside = [&](double t) { return 0 < t && t < kHorizon; }(t1) ||
                      [&](double t) { return 0 < t && t < kHorizon; }(t2);
  return inside ? Course::Meets : Course::Clear;
}

Course course(const WorldState& world, double vx, double vy) {
  const Cloud& own = ownCloud(world);
  Course worst = Course::Clear;
  for (std::size_t i = 1; i < world.clouds.size(); ++i) {
    const Cloud& c = world.clouds[i];
    if (!(c.mass > 0) || c.mass < own.mass) continue;
    const Course got = courseAgainst(own, vx, vy, c);
    if (got == Course::Meets) return got;
    if (got == Course::KnifeEdge) worst = got;
  }
  return worst;
}

// A wind from the target sweep: bounds, a target it may be meant for, and a safe course.
bool isAcceptableChase(const WorldState& world, const Wind& w) {
  const Cloud& own = ownCloud(world);
  const double m = std::hypot(double{w.wx}, double{w.wy});
  const double slack = 1e-5 * (1 + m);
  if (!(m > 1 - slack && m < 0.5 * own.mass + slack)) return false;
  bool someTarget = false;
  for (std::size_t i = 1; i < world.clouds.size(); ++i) {
    const Cloud& c = world.clouds[i];
    if (c.mass > 0 && c.mass <= own.mass && m <= c.mass + slack && own.mass - m >= c.mass - slack) {
      someTarget = true;
    }
  }
  return someTarget && course(world, double{own.vx} + w.wx, double{own.vy} + w.wy) != Course::Meets;
}

// An evasion: a third of our mass, at right angles to a heavier cloud we are on course to meet.
bool isEvasion(const WorldState& world, const Wind& w) {
  const Cloud& own = ownCloud(world);
  const double m = std::hypot(double{w.wx}, double{w.wy});
  if (std::fabs(m - own.mass / 3.0) > 1e-5 * own.mass) return false;
  for (std::size_t i = 1; i < world.clouds.size(); ++i) {
    const Cloud& h = world.clouds[i];
    if (!(h.mass >= own.mass)) continue;
    const double dx = double{h.x} - own.x, dy = double{h.y} - own.y;
    const double dot = dx * w.wx + dy * w.wy;
    const double cross = dx * w.wy - dy * w.wx;  // clockwise from d: negative
    if (std::fabs(dot) <= 1e-5 * m * std::hypot(dx, dy) && cross < 0 &&
        courseAgainst(own, own.vx, own.vy, h) != Course::Clear) {
      return true;
    }
  }
  return false;
}

enum class Kind { Lighter, Heavier, Mixed };

WorldState randomWorld(std::mt19937& rng, Kind kind) {
  auto uniform = [&](double lo, double hi) {
    return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng));
  };
  const float ownMass = uniform(2, 150);
  std::vector<Cloud> clouds{{uniform(-50, 50), uniform(-50, 50), uniform(-3, 3), uniform(-3, 3), ownMass}};
  const int others = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int i = 0; i < others; ++i) {
    const bool heavier = kind == Kind::Heavier || (kind == Kind::Mixed && i % 2 == 1);
    const float mass = heavier ? uniform(ownMass, 3 * ownMass) : uniform(-5, ownMass);
    clouds.push_back({uniform(-150, 150), uniform(-150, 150), uniform(-5, 5), uniform(-5, 5), mass});
  }
  return makeWorld(std::move(clouds));
}

TEST(SteeringProperties, EverySentWindPassesTheRulesAgain) {
  std::mt19937 rng(20261215);
  int chases = 0, evasions = 0, skipped = 0;
  for (int round = 0; round < 3000; ++round) {
    const Kind kind = static_cast<Kind>(round % 3);
    const WorldState world = randomWorld(rng, kind);
    const Steered got = steer(world);
    ASSERT_LE(got.sent.size(), 1u);
    if (got.sent.empty()) continue;
    const Wind w = got.sent[0];
    ASSERT_TRUE(std::isfinite(w.wx) && std::isfinite(w.wy));
    if (course(world, ownCloud(world).vx, ownCloud(world).vy) == Course::KnifeEdge) {
      ++skipped;
      continue;
    }
    const bool chase = isAcceptableChase(world, w);
    const bool evasion = isEvasion(world, w);
    const bool expected = kind == Kind::Lighter   ? chase
                          : kind == Kind::Heavier ? evasion
                                                  : chase || evasion;
    EXPECT_TRUE(expected) << "round " << round;
    chases += chase;
    evasions += evasion;
  }
  // The generator must actually exercise both roads.
  EXPECT_GT(chases, 300);
  EXPECT_GT(evasions, 100);
  EXPECT_LT(skipped, 30);
}

}  // namespace
