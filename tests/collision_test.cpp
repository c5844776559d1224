/*
 * Checks collision prediction and a quadratic root finder against times worked out by hand. Each
 * row's clouds become a world in which the own cloud flies at a trial velocity, and the expected
 * answer is the first contact after time 0 with a cloud of at least equal mass. The rows take a
 * cloud's radius as the square root of its mass, so masses 4 and 9 touch at distance 5.
 */
#include <gtest/gtest.h>

#include <vector>

#include "steering/collision.h"
#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

using steering::contactTime;
using steering::predictCollision;

struct PredictionCase {
  const char* name;
  std::vector<Cloud> clouds;  // the own cloud first
  // The own cloud's stored velocity is 0 in every row, so the relative velocity is this minus the
  // other cloud's.
  float trialVx, trialVy;
  bool found;
  float time;
  // Index into clouds; 0 is the own cloud, so a hit is 1 or more.
  std::int32_t cloud;
};

// Overlapping clouds 10 apart with radii 10 and 10 solve |10 - t| = 20, which gives -10 and 30,
// and the positive root is expected. Touching clouds that approach give 0 and 10, and 0 does not
// count.
TEST(PredictCollision, WorkedExamples) {
  const float none = steering::kNoContactTime;
  const std::vector<PredictionCase> cases = {
      {"already overlapping: the parting time", {{0, 0, 0, 0, 100}, {10, 0, 0, 0, 100}}, 1, 0, true, 30, 1},
      {"head on", {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 9}}, 1, 0, true, 5, 1},
      {"a lighter cloud is no threat", {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 3.9f}}, 1, 0, false, none, -1},
      {"an equal cloud is", {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 4}}, 1, 0, true, 6, 1},
      {"moving with the trial velocity", {{0, 0, 0, 0, 4}, {3, 0, 1, 0, 9}}, 1, 0, false, none, -1},
      {"the earlier of two contacts", {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 9}, {8, 0, 0, 0, 9}}, 1, 0, true, 3, 2},
      {"equal times keep the first listed", {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 9}, {5, 5, 0, 0, 9}}, 1, 0, true, 5, 1},
      {"massless and negative clouds never count",
       {{0, 0, 0, 0, 4}, {10, 0, 0, 0, 0}, {10, 0, 0, 0, -9}},
       1,
       0,
       false,
       none,
       -1},
      {"nothing at all", {{0, 0, 0, 0, 4}}, 1, 0, false, none, -1},
      {"grazing: discriminant exactly 0", {{0, 0, 0, 0, 4}, {10, 5, 0, 0, 9}}, 1, 0, true, 10, 1},
      {"passing just wide", {{0, 0, 0, 0, 4}, {10, 6, 0, 0, 9}}, 1, 0, false, none, -1},
      {"touching and approaching", {{0, 0, 0, 0, 4}, {5, 0, 0, 0, 9}}, 1, 0, true, 10, 1},
      {"touching and receding", {{0, 0, 0, 0, 4}, {5, 0, 0, 0, 9}}, -1, 0, false, none, -1},
      {"contact beyond the horizon", {{0, 0, 0, 0, 4}, {55, 0, -0.0005f, 0, 9}}, 0, 0, false, none, -1},
      {"contact at half the horizon", {{0, 0, 0, 0, 4}, {30, 0, -0.0005f, 0, 9}}, 0, 0, true, 50000, 1},
      {"an own cloud of negative mass meets nothing", {{0, 0, 0, 0, -4}, {10, 0, 0, 0, 9}}, 1, 0, false, none, -1},
      {"an own cloud of mass 0 has radius 0", {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 9}}, 1, 0, true, 7, 1},
      {"the own cloud is never its own threat", {{10, 0, 0, 0, 9}, {0, 0, 0, 0, 4}}, 0, 0, false, none, -1},
  };
  for (const PredictionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const steering::CollisionPrediction got = predictCollision(makeWorld(c.clouds), c.trialVx, c.trialVy);
    EXPECT_EQ(got.found, c.found);
    // Compared exactly, and for misses too, where the time must be kNoContactTime.
    EXPECT_EQ(got.time, c.time);
    if (c.found) {
      EXPECT_EQ(got.cloud, c.cloud);
    }
  }
}

// The gap of 54.99 - 5 = 49.99 closes at 0.0005 per unit of time, so contact comes near 99980.
// Float rounding blurs that value, hence a range.
TEST(PredictCollision, JustInsideTheHorizonIsReported) {
  const auto got = predictCollision(makeWorld({{0, 0, 0, 0, 4}, {54.99f, 0, -0.0005f, 0, 9}}), 0, 0);
  EXPECT_TRUE(got.found);
  EXPECT_LT(got.time, steering::kNoContactTime);
  EXPECT_GT(got.time, 99900.0f);
}

// The smallest root strictly between 0 and the limit is expected: 1, -5, 6 has roots 2 and 3 and
// gives 2. With a = 0 nothing is found, even though -3t + 5 is 0 at t = 5/3.
TEST(ContactTime, Roots) {
  struct Case {
    const char* name;
    float a, b, c, limit;
    bool found;
    float t;
  };
  const Case cases[] = {
      {"smaller positive root", 1, -5, 6, 1e6f, true, 2},
      {"larger root when the smaller is negative", 1, -1, -6, 1e6f, true, 3},
      {"both negative", 1, 5, 6, 1e6f, false, 0},
      {"no real root", 1, 0, 1, 1e6f, false, 0},
      {"root exactly 0 does not count", 1, -2, 0, 1e6f, true, 2},
      {"root exactly at the limit does not count", 1, -4, 4, 2, false, 0},
      {"smaller root beyond the limit", 1, -5, 6, 1.5f, false, 0},
      {"no relative motion, apart", 0, 0, 5, 1e6f, false, 0},
      {"no relative motion, overlapping", 0, 0, -5, 1e6f, false, 0},
      {"a = 0 with b < 0", 0, -3, 5, 1e6f, false, 0},
      {"a = 0 with b > 0", 0, 3, -5, 1e6f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const steering::QuadraticRoot got = contactTime(c.a, c.b, c.c, c.limit);
    EXPECT_EQ(got.found, c.found);
    if (c.found) {
      EXPECT_EQ(got.t, c.t);
    }
  }
}

}  // namespace
