/*
 * Runs steering on small hand-built worlds and compares exactly what it prints and what it sends.
 * Tables of cases go through one helper that builds the world, steers once and checks both
 * outputs; two further tests call steer themselves. The outputs are checked apart because a wind
 * can be printed and still not be sent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

struct SteeringCase {
  const char* name;
  std::vector<Cloud> clouds;  // the own cloud first
  const char* console;
  // Empty means nothing may go out, even if the console shows a wind: mass 2.7 prints 0.9 and
  // sends none.
  std::vector<Wind> sent;
};

void expectSteering(const SteeringCase& c) {
  SCOPED_TRACE(c.name);
  const Steered got = steer(makeWorld(c.clouds));
  EXPECT_EQ(got.console, c.console);
  // A wrong count must end this case here, or the loop could index past the end of got.sent; the
  // caller still goes on to the next case.
  ASSERT_EQ(got.sent.size(), c.sent.size());
  for (std::size_t i = 0; i < c.sent.size(); ++i) {
    EXPECT_EQ(got.sent[i].wx, c.sent[i].wx);
    EXPECT_EQ(got.sent[i].wy, c.sent[i].wy);
    // -0 == 0 holds, so the comparison above would miss a lost minus sign.
    EXPECT_EQ(std::signbit(got.sent[i].wy), std::signbit(c.sent[i].wy));
  }
}

const Cloud kOwn100{0, 0, 0, 0, 100};

TEST(ChooseWind, TargetSweep) {
  // The winds equal 2 * distance / horizon: 60 / 1.7 = 35.2941, then 60 / 1.8 = 33.3333. The
  // refused course has a gap of 100 - (√100 + √200) = 75.858, closed at 35.2941 - 34 = 1.2941, so
  // contact comes after about 58.6; at 33.3333 we never catch that cloud.
  const std::vector<SteeringCase> cases = {
      {"the first horizon that passes every test (1.7)",
       {kOwn100, {30, 0, 0, 0, 40}},
       "35.2941 0 35.2941\n",
       {{35.294113f, 0}}},
      {"target of mass 0", {kOwn100, {30, 0, 0, 0, 0}}, "", {}},
      {"target of negative mass", {kOwn100, {30, 0, 0, 0, -40}}, "", {}},
      {"target heavier than us, on no collision course", {kOwn100, {30, 0, 0, 0, 101}}, "", {}},
      {"a course that meets a heavier cloud is refused once, then taken",
       {kOwn100, {30, 0, 0, 0, 40}, {100, 0, 34, 0, 200}},
       "DIE in T minus 58.6176\n33.3333 0 33.3333\n",
       {{33.333328f, 0}}},
      {"the lower score wins within a pass",
       {kOwn100, {30, 0, 0, 0, 40}, {0, 30, 0, 0, 41}},
       "0 35.2941 35.2941\n",
       {{0, 35.294113f}}},
      {"an equal score keeps the earlier cloud",
       {kOwn100, {0, 30, 0, 0, 40}, {30, 0, 0, 0, 40}},
       "0 35.2941 35.2941\n",
       {{0, 35.294113f}}},
      {"a nearer target wins over a better but farther one",
       {kOwn100, {30, 0, 0, 0, 40}, {0, 60, 0, 0, 48}},
       "35.2941 0 35.2941\n",
       {{35.294113f, 0}}},
  };
  for (const SteeringCase& c : cases) expectSteering(c);
}

TEST(ChooseWind, Evasion) {
  const float inf = std::numeric_limits<float>::infinity();
  // An evading wind is a third of our mass strong, along the offset turned from (x, y) to (y, -x):
  // for (12, 16) and mass 30 that is 10 * (0.8, -0.6) = (8, -6). An x offset of 0 therefore gives
  // -0.
  const std::vector<SteeringCase> cases = {
      {"sideways, clockwise from the threat", {{0, 0, 0, 0, 30}, {12, 16, -0.6f, -0.8f, 50}}, "8 -6 10\n", {{8, -6}}},
      {"a zero component keeps its sign", {{0, 0, 0, 0, 30}, {0, 20, 0, -1, 50}}, "10 -0 10\n", {{10, -0.0f}}},
      {"mass 2.7: too weak to send", {{0, 0, 0, 0, 2.7f}, {0, 10, 0, -1, 9}}, "0.9 -0 0.9\n", {}},
      {"mass 3 at offset (1, 1): just below 1 after rounding",
       {{0, 0, 0, 0, 3}, {1, 1, 1, 0, 9}},
       "0.707107 -0.707107 1\n",
       {}},
      {"own mass 0: a wind of nothing, shown only", {{0, 0, 0, 0, 0}, {10, 0, -1, 0, 9}}, "0 -0 0\n", {}},
      {"own negative mass: silence", {{0, 0, 0, 0, -30}, {12, 16, -0.6f, -0.8f, 50}}, "", {}},
      {"no threat, no target: silence", {{0, 0, 0, 0, 30}, {12, 16, 0.6f, 0.8f, 50}}, "", {}},
      {"a threat sharing our centre has no sideways",
       {{5, 5, 0, 0, 30}, {5, 5, 1, 0, 50}},
       "no evasion: the threat shares our centre\n",
       {}},
      {"an infinite own mass never sends its non-finite wind",
       {{0, 0, 0, 0, inf}, {30, 0, 0, 0, 40}},
       "inf nan nan\nwind not sent: not a finite number\n",
       {}},
  };
  for (const SteeringCase& c : cases) expectSteering(c);
}

TEST(ChooseWind, NoOwnCloudSteersNothing) {
  // With two clouds only 0 and 1 are valid, so 2 is the first index past the end.
  for (const std::int32_t own : {-1, 2, 99999}) {
    const Steered got = steer(makeWorld({kOwn100, {30, 0, 0, 0, 40}}, own));
    EXPECT_EQ(got.console, "") << own;
    EXPECT_TRUE(got.sent.empty()) << own;
  }
}

TEST(ChooseWind, WhileThreatenedTheMarginIsWaived) {
  // At horizon 1.5 the wind (about 40) leaves no margin over the 40 target; unthreatened
  // that pass is refused, but with a heavy cloud closing in from behind it is taken.
  const Steered calm = steer(makeWorld({kOwn100, {30, 0, 0, 0, 40}}));
  const Steered chased = steer(makeWorld({kOwn100, {30, 0, 0, 0, 40}, {-100, 0, 1, 0, 500}}));
  EXPECT_EQ(calm.console, "35.2941 0 35.2941\n");
  EXPECT_EQ(chased.console, "40 0 40\n");
  ASSERT_EQ(chased.sent.size(), 1u);
  // The console rounds this to 40, so only the sent value shows the drift.
  EXPECT_EQ(chased.sent[0].wx, 39.9999924f);  // horizon 1.5 carries its float drift
}

}  // namespace
