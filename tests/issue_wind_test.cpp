/*
 * Runs single winds through issueWind and checks both outputs: the console text, printed even for
 * a wind that is held back, and the winds handed to the send callback.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "steering/issue_wind.h"
#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

// A finite wind goes out unless its magnitude is below 1 or above half the own mass: 5 passes at
// mass 10 but not at 9.5, where half is 4.75. Comparisons with a NaN mass are false, so that row
// is sent only if the bounds are written as reasons to refuse.
TEST(IssueWind, PrintsScreensAndSends) {
  struct Case {
    float wx, wy, ownMass;
    const char* console;
    bool sent;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1, 0, 10, "1 0 1\n", true},  // magnitude 1: the lower bound is inclusive
      {0.5f, 0, 10, "0.5 0 0.5\n", false},
      {3, 4, 10, "3 4 5\n", true},  // exactly half the mass: inclusive too
      {3, 4, 9.5f, "3 4 5\n", false},
      {1.5f, -0.25f, 10, "1.5 -0.25 1.52069\n", true},
      {0, -0.0f, 10, "0 -0 0\n", false},
      {1e-5f, 2e6f, 1e7f, "1e-05 2e+06 2e+06\n", true},
      {nan, 1, 10, "nan 1 nan\nwind not sent: not a finite number\n", false},
      {inf, 0, 10, "inf 0 inf\nwind not sent: not a finite number\n", false},
      {3e38f, 3e38f, inf, "3e+38 3e+38 inf\nwind not sent: not a finite number\n", false},
      {3, 4, nan, "3 4 5\n", true},  // a wind that is itself sound is screened only by the bounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    std::ostringstream console;
    std::vector<Wind> sent;
    steering::SteeringIo io{console, [&](const Wind& wind) { sent.push_back(wind); }};
    steering::issueWind(makeWorld({{0, 0, 0, 0, c.ownMass}}), Wind{c.wx, c.wy}, io);
    EXPECT_EQ(console.str(), c.console);
    // A wrong count ends the test here, before sent[0] is read from an empty vector.
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(sent[0].wx, c.wx);
      EXPECT_EQ(sent[0].wy, c.wy);
    }
  }
}

}  // namespace
