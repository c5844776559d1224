// The pruned target sweep against the plain one: the same console lines (every DIE line in
// the same order) and the same winds, on random worlds and on worlds built to sit exactly
// on the edges of the wind tests.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "steering/choose_wind.h"
#include "game/precision.h"
#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

using steering::SweepMode;

struct Outcome {
  std::string console;
  std::vector<std::pair<float, float>> winds;
  bool operator==(const Outcome&) const = default;
};

Outcome run(const WorldState& world, SweepMode mode) {
  std::ostringstream console;
  Outcome outcome;
  steering::SteeringIo io{console, [&](const Wind& w) { outcome.winds.emplace_back(w.wx, w.wy); }};
  steering::chooseWind(world, io, mode);
  outcome.console = console.str();
  return outcome;
}

class Worlds {
 public:
  explicit Worlds(std::uint32_t seed) : rng_(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  float f(double lo, double hi) { return static_cast<float>(uniform(lo, hi)); }
  // A float a few units in the last place away.
  float jitter(float value) {
    for (int k = integer(-3, 3); k != 0; k += k > 0 ? -1 : 1) {
      value = std::nextafter(value, k > 0 ? INFINITY : -INFINITY);
    }
    return value;
  }

  // Scattered clouds of every size around us; now and then a heavy one heading our way.
  WorldState scattered(double span, double speed, double maxMass) {
    const float own = f(1, maxMass);
    std::vector<Cloud> clouds{{f(-span, span), f(-span, span), f(-speed, speed), f(-speed, speed), own}};
    for (int i = integer(1, 10); i > 0; --i) {
      clouds.push_back({f(-span, span), f(-span, span), f(-speed, speed), f(-speed, speed), f(-1, 1.5 * own)});
    }
    if (integer(0, 3) == 0) clouds.push_back({clouds[0].x + 200, clouds[0].y, static_cast<float>(-speed), 0, 2 * own});
    return makeWorld(std::move(clouds));
  }

  // A target placed so that at one of the sweep's horizons its wind sits right on the edge
  // of one of the tests: m at 1, at half our mass, at the target's mass, at our mass less
  // the target's, at the target's mass over 1.1.
  WorldState knifeEdge() {
    const auto& horizons = steering::sweepHorizons();
    const float horizon = horizons[static_cast<std::size_t>(integer(0, 999))];
    Cloud own{f(-100, 100), f(-100, 100), f(-10, 10), f(-10, 10), f(2, 400)};
    const double k = std::sqrt(double{own.mass}) / 5;
    const int edge = integer(0, 4);
    const double wanted = edge == 0 ? 1.0 : edge == 1 ? own.mass / 2.0 : uniform(1, own.mass / 2.0);
    const double angle = uniform(0, 6.283185307179586);
    const double distance = wanted / k * horizon;  // a target at rest relative to us
    Cloud target{static_cast<float>(own.x + distance * std::cos(angle)),
                 static_cast<float>(own.y + distance * std::sin(angle)), own.vx, own.vy, 1};
    target.x = jitter(target.x);
    target.vx = jitter(target.vx);
    const Wind w = steering::windFor(own, target, horizon);
    const float m = game::magnitude(w.wx, w.wy);
    switch (edge) {
      case 2:
        target.mass = jitter(m);
        break;  // m > mass
      case 3:
        target.mass = jitter(static_cast<float>(own.mass - m));
        break;  // own - m < mass
      case 4:
        target.mass = jitter(static_cast<float>(1.1 * m));
        break;  // the margin
      default:
        target.mass = static_cast<float>(uniform(m, own.mass / 1.5));
        break;
    }
    std::vector<Cloud> clouds{own, target};
    if (integer(0, 2) == 0) clouds.push_back({own.x - 300, own.y, own.vx + 20, own.vy, 3 * own.mass});  // chased
    return makeWorld(std::move(clouds));
  }

 private:
  std::mt19937 rng_;
};

void expectSame(const WorldState& world, const char* kind, int round, int& winds, int& dies) {
  const Outcome plain = run(world, SweepMode::Exhaustive);
  const Outcome pruned = run(world, SweepMode::Pruned);
  ASSERT_EQ(pruned, plain) << kind << " world " << round << "\nplain:\n"
                           << plain.console << "pruned:\n"
                           << pruned.console;
  winds += static_cast<int>(plain.winds.size());
  dies += plain.console.find("DIE") != std::string::npos;
}

TEST(SweepPruning, RandomWorldsDecideAlike) {
  Worlds worlds(20261215);
  int winds = 0, dies = 0;
  for (int round = 0; round < 20000 * kWorldScale; ++round) {
    switch (round % 4) {
      case 0:
        expectSame(worlds.scattered(500, 30, 200), "arena-like", round, winds, dies);
        break;
      case 1:
        expectSame(worlds.scattered(20, 1, 50), "crowded", round, winds, dies);
        break;
      case 2:
        expectSame(worlds.scattered(1e5, 1e3, 1e5), "vast", round, winds, dies);
        break;
      default:
        expectSame(worlds.scattered(3, 0.01, 5), "tiny", round, winds, dies);
        break;
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(winds, 2000 * kWorldScale);  // the worlds do exercise the chase
  EXPECT_GT(dies, 200 * kWorldScale);
}

TEST(SweepPruning, KnifeEdgeWorldsDecideAlike) {
  Worlds worlds(1986);
  int winds = 0, dies = 0;
  for (int round = 0; round < 20000 * kWorldScale; ++round) {
    expectSame(worlds.knifeEdge(), "knife-edge", round, winds, dies);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(winds, 1000 * kWorldScale);
}

TEST(SweepPruning, TheWorkedExamplesStayPut) {
  const WorldState chase = makeWorld({{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}, {100, 0, 34, 0, 200}});
  EXPECT_EQ(run(chase, SweepMode::Pruned).console, "DIE in T minus 58.6176\n33.3333 0 33.3333\n");
}

}  // namespace
