// Random seeded worlds: whatever the steering sends must pass the game's acceptance
// rules when checked again independently, in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <locale>
#include <random>
#include <sstream>
#include <string>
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
    const bool expected = kind == Kind::Lighter ? chase : kind == Kind::Heavier ? evasion : chase || evasion;
    EXPECT_TRUE(expected) << "round " << round;
    chases += chase;
    evasions += evasion;
  }
  // The generator must actually exercise both roads.
  EXPECT_GT(chases, 300);
  EXPECT_GT(evasions, 100);
  EXPECT_LT(skipped, 30);
}

// Everything the steering tells, in order: console, reasons and winds.
struct Told : steering::SteeringReasons {
  std::ostringstream log;
  void refusedCourse(std::int32_t heavier, float time) override { log << "refused " << heavier << ' ' << time << '\n'; }
  void chasing(std::size_t target, float horizon) override { log << "chasing " << target << ' ' << horizon << '\n'; }
  void evading(std::int32_t threat, float time) override { log << "evading " << threat << ' ' << time << '\n'; }
};

struct Steering {
  std::string console, reasons;
  std::vector<std::pair<float, float>> winds;
  bool operator==(const Steering&) const = default;
};

Steering steerWith(const WorldState& world, steering::CollisionMode collisions) {
  std::ostringstream console;
  Told told;
  Steering out;
  steering::SteeringIo io{console, [&](const Wind& w) { out.winds.emplace_back(w.wx, w.wy); }, &told};
  steering::chooseWind(world, io, steering::SweepMode::Pruned, collisions);
  out.console = console.str();
  out.reasons = told.log.str();
  return out;
}

// Where two runs part: the first differing line of what they told, and the winds.
std::string firstDifference(const Steering& plain, const Steering& indexed) {
  std::istringstream a(plain.console + plain.reasons), b(indexed.console + indexed.reasons);
  std::string x, y;
  for (int line = 1;; ++line) {
    // Both streams read a line every time: no short-circuit.
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) break;
    if (x != y) return "line " + std::to_string(line) + ": plain \"" + x + "\", indexed \"" + y + "\"";
    x.clear();
    y.clear();
  }
  return "the winds differ";
}

// A crowd around us, a third of it heavier, drifting; now and then a heavier cloud that
// overlaps ours, or one that shares our centre.
WorldState denseWorld(std::mt19937& rng) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto f = [&](double lo, double hi) { return static_cast<float>(uniform(lo, hi)); };
  const float ownMass = f(20, 200);
  std::vector<Cloud> clouds{{f(-100, 100), f(-100, 100), f(-5, 5), f(-5, 5), ownMass}};
  const double outer = uniform(100, 500);
  for (int i = std::uniform_int_distribution<int>(20, 120)(rng); i > 0; --i) {
    const double angle = uniform(0, 6.283185307179586), distance = std::sqrt(uniform(900, outer * outer));
    const float mass = i % 3 == 0 ? f(ownMass, 3 * ownMass) : f(0.5, ownMass);
    clouds.push_back({static_cast<float>(clouds[0].x + distance * std::cos(angle)),
                      static_cast<float>(clouds[0].y + distance * std::sin(angle)), f(-20, 20), f(-20, 20), mass});
  }
  const int extra = std::uniform_int_distribution<int>(0, 5)(rng);
  if (extra == 0)
    clouds.push_back({clouds[0].x + f(-5, 5), clouds[0].y + f(-5, 5), f(-3, 3), f(-3, 3), 1.5f * ownMass});
  if (extra == 1) clouds.push_back({clouds[0].x, clouds[0].y, f(-3, 3), f(-3, 3), ownMass});
  return makeWorld(std::move(clouds));
}

TEST(SteeringProperties, BothCollisionFormsSteerAlike) {
  std::mt19937 rng(31337);
  int refusing = 0;
  long lines = 0;
  for (int round = 0; round < 250; ++round) {
    const WorldState world = denseWorld(rng);
    const Steering plain = steerWith(world, steering::CollisionMode::Scan);
    const Steering indexed = steerWith(world, steering::CollisionMode::Indexed);
    ASSERT_TRUE(indexed == plain) << "round " << round << "\n" << firstDifference(plain, indexed);
    refusing += plain.console.find("DIE") != std::string::npos;
    lines += std::count(plain.console.begin(), plain.console.end(), '\n');
  }
  // Most of these worlds refuse course after course: over a million lines in all.
  EXPECT_GT(refusing, 150);
  EXPECT_GT(lines, 500000);
}

// Heavier clouds all but touching ours, some gaps a ten-millionth of a unit: contact times
// from well under 1e-4 (printed with an exponent) up to thousands of seconds.
WorldState touchingWorld(std::mt19937& rng) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto f = [&](double lo, double hi) { return static_cast<float>(uniform(lo, hi)); };
  const float ownMass = f(20, 200);
  std::vector<Cloud> clouds{{0, 0, f(-1, 1), f(-1, 1), ownMass}};
  for (int i = std::uniform_int_distribution<int>(5, 40)(rng); i > 0; --i) {
    const bool heavier = i % 2 == 0;
    const float mass = heavier ? f(ownMass, 2 * ownMass) : f(1, ownMass / 2);
    const double reach = std::sqrt(double{ownMass}) + std::sqrt(double{mass});
    const double angle = uniform(0, 6.283185307179586);
    const double distance = heavier ? reach + std::pow(10.0, uniform(-7, 1)) : uniform(reach, 300);
    const double drift = std::pow(10.0, uniform(-3, 1));
    clouds.push_back({static_cast<float>(distance * std::cos(angle)), static_cast<float>(distance * std::sin(angle)),
                      static_cast<float>(drift * uniform(-1, 1)), static_cast<float>(drift * uniform(-1, 1)), mass});
  }
  return makeWorld(std::move(clouds));
}

// The console prints each refused course's time without the stream's number formatting
// when the stream is plain; a stream with a locale of its own (here one that formats
// numbers exactly as "C" does) goes through the stream. Both must print the same.
TEST(SteeringProperties, DieLinesReadAsTheStreamPrintsThem) {
  std::mt19937 rng(4242);
  long lines = 0, exponents = 0;
  for (int round = 0; round < 400; ++round) {
    const WorldState world = round % 2 == 0 ? touchingWorld(rng) : denseWorld(rng);
    std::ostringstream plain, own;
    own.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
    steering::SteeringIo plainIo{plain, [](const Wind&) {}};
    steering::SteeringIo ownIo{own, [](const Wind&) {}};
    steering::chooseWind(world, plainIo);
    steering::chooseWind(world, ownIo);
    ASSERT_EQ(plain.str(), own.str()) << "round " << round;
    const std::string text = plain.str();
    lines += std::count(text.begin(), text.end(), '\n');
    for (std::size_t at = text.find("e-"); at != std::string::npos; at = text.find("e-", at + 1)) ++exponents;
  }
  EXPECT_GT(lines, 100000);
  EXPECT_GT(exponents, 100);  // times below 1e-4 were printed too
}

}  // namespace
