#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "arena/sim/course.h"
#include "arena/sim/planner.h"
#include "arena/sim/rules.h"
#include "arena/sim/world.h"
#include "game/precision.h"

namespace arena {
namespace {

// A world of the given clouds, in order, and our thunderstorm added last (the youngest).
struct Scene {
  World world{800, 800};
  std::vector<std::uint32_t> ids;
  std::uint32_t own = 0;
};

ArenaCloud cloudOf(const game::Cloud& seen, CloudKind kind) {
  ArenaCloud cloud;
  static_cast<game::Cloud&>(cloud) = seen;
  cloud.kind = kind;
  return cloud;
}

Scene sceneOf(const game::Cloud& own, const std::vector<game::Cloud>& others) {
  Scene scene;
  for (const game::Cloud& s : others) scene.ids.push_back(scene.world.add(cloudOf(s, CloudKind::Rain)));
  scene.own = scene.world.add(cloudOf(own, CloudKind::Thunderstorm));
  return scene;
}

Decision decide(const Scene& scene) { return planWind(scene.world, *scene.world.find(scene.own)); }

// Lets the world run; false as soon as our cloud has been absorbed.
bool survives(World& world, std::uint32_t own, double seconds) {
  for (double t = 0; t < seconds; t += kStepSeconds) {
    world.advance(kStepSeconds);
    if (world.find(own) == nullptr) return false;
  }
  return true;
}

void runOneDecision(World& world) {
  for (std::int64_t i = 0; i < kStepsPerDecision; ++i) world.advance(kStepSeconds);
}

// A lighter cloud in reach: one wind sets the course, the next decision coasts on it, and
// the target is absorbed when the plan said it would be.
TEST(Pilot, ChasesALighterCloudWithOneWindThenCoasts) {
  struct Case {
    const char* name;
    game::Cloud own, prey;
  };
  const Case cases[] = {
      {"resting prey", {200, 400, 0, 0, 50}, {320, 400, 0, 0, 20}},
      {"prey crossing our bows", {200, 200, 0, 0, 50}, {300, 150, -3, 5, 20}},
      {"prey heading for a wall", {600, 450, 0, 0, 50}, {700, 500, 12, 3, 20}},
      {"while we drift the other way", {300, 400, -2, 1, 50}, {360, 380, 0, 0, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = sceneOf(c.own, {c.prey});
    const std::uint32_t prey = scene.ids[0];
    const Decision plan = decide(scene);
    ASSERT_EQ(plan.kind, Decision::Kind::Chase);
    ASSERT_TRUE(plan.wind.has_value());
    EXPECT_EQ(plan.target, prey);
    ASSERT_FALSE(scene.world.checkWind(scene.own, *plan.wind).has_value());
    EXPECT_LT(game::magnitude(*plan.wind), c.prey.mass);  // it pays
    scene.world.applyWind(scene.own, *plan.wind);
    runOneDecision(scene.world);

    // (What it coasts for may be another lighter cloud met on the way, such as its own rain
    // come back off a wall.)
    const Decision next = decide(scene);
    EXPECT_EQ(next.kind, Decision::Kind::Chase);
    EXPECT_FALSE(next.wind.has_value()) << "blew again on a course that meets the target";

    const double due = plan.time - kStepSeconds * kStepsPerDecision;
    ASSERT_TRUE(survives(scene.world, scene.own, due + 0.5));
    EXPECT_EQ(scene.world.find(prey), nullptr) << "the target was not absorbed by the time planned";
    EXPECT_GT(scene.world.find(scene.own)->mass, c.own.mass);
  }
}

// The smallest wind, over many directions and sizes, that keeps our cloud alive for
// `seconds` as the world actually plays out.
double leastSurvivingWind(const Scene& scene, double seconds) {
  const float mass = scene.world.find(scene.own)->mass;
  const auto survivesWith = [&](double ux, double uy, double size) {
    World world = scene.world;
    const game::Wind wind{game::single(ux * size), game::single(uy * size)};
    return world.applyWind(scene.own, wind).has_value() && survives(world, scene.own, seconds);
  };
  double least = INFINITY;
  constexpr int kSide = 24;  // directions through the points of a square's edge
  for (int k = 0; k < 8 * kSide; ++k) {
    const int side = k / (2 * kSide), along = k % (2 * kSide) - kSide;
    const double px[] = {double(kSide), double(-along), double(-kSide), double(along)};
    const double py[] = {double(along), double(kSide), double(-along), double(-kSide)};
    const double length = std::sqrt(px[side] * px[side] + py[side] * py[side]);
    const double ux = px[side] / length, uy = py[side] / length;
    double low = 0, high = 0.5 * mass;
    if (!survivesWith(ux, uy, high)) continue;
    for (int i = 0; i < 16; ++i) ((survivesWith(ux, uy, (low + high) / 2)) ? high : low) = (low + high) / 2;
    least = std::min(least, high);
  }
  return least;
}

// A heavier cloud on a collision course: a wind that clears it, hardly larger than the
// least wind that would.
TEST(Pilot, DodgesAHeavierCloudWithTheLeastWind) {
  struct Case {
    const char* name;
    game::Cloud own, threat;
  };
  const Case cases[] = {
      {"head on", {400, 400, 0, 0, 50}, {300, 400, 20, 0, 100}},
      {"from a slant while we drift", {400, 400, 3, -2, 50}, {330, 480, 12, -14, 80}},
      {"as heavy as us and older", {400, 400, 0, 0, 50}, {400, 330, 0, 15, 50}},
  };
  const PilotTuning tuning;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = sceneOf(c.own, {c.threat});
    {
      World untouched = scene.world;
      ASSERT_FALSE(survives(untouched, scene.own, tuning.threatHorizon)) << "no threat to dodge";
    }
    const Decision dodge = decide(scene);
    ASSERT_EQ(dodge.kind, Decision::Kind::Evade);
    EXPECT_EQ(dodge.threat, scene.ids[0]);
    EXPECT_GT(dodge.time, 0);
    ASSERT_TRUE(dodge.wind.has_value());

    World after = scene.world;
    ASSERT_TRUE(after.applyWind(scene.own, *dodge.wind).has_value());
    EXPECT_TRUE(survives(after, scene.own, tuning.threatHorizon)) << "the dodge does not clear the threat";
    // It keeps a unit clear of the threat and tries fewer directions than this search.
    EXPECT_LE(game::magnitude(*dodge.wind), 1.25 * leastSurvivingWind(scene, tuning.threatHorizon));
  }
}

// Nothing worth a wind and nothing to fear: no wind.
TEST(Pilot, WaitsWhenNothingIsReachable) {
  struct Case {
    const char* name;
    std::vector<game::Cloud> others;
  };
  const game::Cloud own{400, 400, 0, 0, 50};
  const Case cases[] = {
      {"an empty world", {}},
      {"heavier clouds passing by", {{100, 100, 5, 0, 120}, {600, 700, 0, -3, 80}}},
      {"a cloud not clearly lighter than us after the wind", {{440, 400, 0, 0, 44}}},
      {"a speck that costs more to reach than it weighs", {{790, 10, 15, -15, 0.5f}}},
      {"a cloud that costs more than half its mass to reach", {{510, 400, 0, 0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decision d = decide(sceneOf(own, c.others));
    EXPECT_EQ(d.kind, Decision::Kind::Wait);
    EXPECT_FALSE(d.wind.has_value());
  }
}

// Every course to the target meets something heavier first: the target is left alone.
TEST(Pilot, LeavesATargetGuardedByAHeavierCloud) {
  struct Case {
    const char* name;
    game::Cloud guard, prey;
  };
  const game::Cloud own{200, 400, 0, 0, 50};
  const Case cases[] = {
      {"a heavy cloud resting in between", {260, 400, 0, 0, 200}, {320, 400, 0, 0, 20}},
      {"a heavy cloud escorting it", {260, 400, 4, 1, 200}, {320, 400, 4, 1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = sceneOf(own, {c.guard, c.prey});
    const Decision d = decide(scene);
    EXPECT_NE(d.target, std::optional<std::uint32_t>(scene.ids[1]));
    EXPECT_FALSE(d.wind.has_value());
  }
}

// The foresight itself: when two courses first bring their clouds into contact.
TEST(Course, FirstContact) {
  struct Case {
    const char* name;
    game::Cloud a, b;
    double horizon;
    std::optional<double> contact;
  };
  const Case cases[] = {
      // Radii 5 and 3: contact at 8 apart, closing at 10 per second from 100 apart.
      {"head on", {100, 100, 5, 0, 25}, {200, 100, -5, 0, 9}, 30, 9.2},
      {"beyond the horizon", {100, 100, 5, 0, 25}, {200, 100, -5, 0, 9}, 9, std::nullopt},
      {"side by side", {100, 100, 5, 0, 25}, {100, 120, 5, 0, 9}, 30, std::nullopt},
      {"passing just clear", {100, 100, 0, 0, 25}, {200, 108.5f, -10, 0, 9}, 30, std::nullopt},
      // b runs into the wall at x = 297 after 9.7 s, and back to meet a, waiting at 100.
      {"after a bounce", {100, 100, 0, 0, 25}, {200, 100, 10, 0, 9}, 30, 9.7 + 18.9},
      {"touching already", {100, 100, 0, 0, 25}, {107, 100, 0, 0, 9}, 30, 0.0},
  };
  const World world(300, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Course a = courseOf(world, c.a.x, c.a.y, c.a.vx, c.a.vy, c.a.mass, c.horizon);
    const Course b = courseOf(world, c.b.x, c.b.y, c.b.vx, c.b.vy, c.b.mass, c.horizon);
    const std::optional<double> contact = firstContact(a, b);
    ASSERT_EQ(contact.has_value(), c.contact.has_value());
    if (contact) {
      EXPECT_NEAR(*contact, *c.contact, 1e-9);
    }
  }
}

}  // namespace
}  // namespace arena
