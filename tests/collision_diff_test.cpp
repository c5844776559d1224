// The threat index against the plain scan: the same first contact (found, time to the bit,
// cloud) on random worlds of every kind, and proof that its bound has no room to spare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "steering/collision.h"
#include "steering/threat_index.h"
#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace game;

using steering::CollisionPrediction;
using steering::ThreatIndex;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Trial {
  float vx, vy;
};

class Worlds {
 public:
  explicit Worlds(std::uint32_t seed) : rng_(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  float f(double lo, double hi) { return static_cast<float>(uniform(lo, hi)); }
  bool chance(int percent) { return integer(1, 100) <= percent; }

  // A crowd around us: some heavier, some lighter, some exactly as heavy, a few massless.
  WorldState crowd(double span, double speed, double ownMass) {
    const float own = f(ownMass / 2, ownMass * 2);
    std::vector<Cloud> clouds{{f(-span, span), f(-span, span), f(-speed, speed), f(-speed, speed), own}};
    for (int i = integer(1, 120); i > 0; --i) {
      const double pick = uniform(0, 1);
      const float mass = pick < 0.05 ? own : pick < 0.1 ? f(-1, 0) : f(own / 3, own * 3);
      const double angle = uniform(0, 6.283185307179586), distance = uniform(0, span);
      clouds.push_back({static_cast<float>(clouds[0].x + distance * std::cos(angle)),
                        static_cast<float>(clouds[0].y + distance * std::sin(angle)), f(-speed, speed),
                        f(-speed, speed), mass});
    }
    return makeWorld(std::move(clouds));
  }

  // Small integers and square masses: clouds touching exactly now (c0 = 0), c0 exactly 1,
  // grazing courses, equal contact times, twins listed twice, and no relative motion.
  WorldState grid() {
    const int ownRoot = integer(1, 4);
    std::vector<Cloud> clouds{{0, 0, static_cast<float>(integer(-2, 2)), 0, static_cast<float>(ownRoot * ownRoot)}};
    for (int i = integer(1, 40); i > 0; --i) {
      const int root = integer(ownRoot, ownRoot + 4);
      const Cloud c{static_cast<float>(integer(-12, 12)), static_cast<float>(integer(-12, 12)),
                    static_cast<float>(integer(-3, 3)), static_cast<float>(integer(-3, 3)),
                    static_cast<float>(root * root)};
      clouds.push_back(c);
      if (chance(20)) clouds.push_back(c);  // a twin: equal times, the earlier must win
    }
    const int ownIndex = integer(0, static_cast<int>(clouds.size()) - 1);
    return makeWorld(std::move(clouds), ownIndex);
  }

  // Courses that graze: each cloud passes our trial course at a distance of exactly, or
  // a hair either side of, the contact distance.
  WorldState grazing(Trial& trial) {
    const float ownMass = f(1, 200);
    const Cloud own{f(-100, 100), f(-100, 100), f(-10, 10), f(-10, 10), ownMass};
    trial = {own.vx + f(-30, 30), own.vy + f(-30, 30)};
    std::vector<Cloud> clouds{own};
    for (int i = integer(1, 60); i > 0; --i) {
      const float mass = f(ownMass, ownMass * 4);
      const double reach = std::sqrt(double{ownMass}) + std::sqrt(double{mass});
      const double vx = uniform(-30, 30), vy = uniform(-30, 30);
      const double ux = vx - trial.vx, uy = vy - trial.vy, u = std::hypot(ux, uy);
      const double along = uniform(-2000, 2000), side = reach * (1 + uniform(-1e-6, 1e-6) * integer(0, 1));
      const double px = -ux / u * along - uy / u * side, py = -uy / u * along + ux / u * side;
      clouds.push_back({static_cast<float>(own.x + px), static_cast<float>(own.y + py), static_cast<float>(vx),
                        static_cast<float>(vy), mass});
    }
    return makeWorld(std::move(clouds));
  }

  // Coordinates, speeds and masses from the tiny to the huge, and now and then a number
  // that is not finite anywhere at all, our own cloud included.
  WorldState extreme() {
    const auto value = [this] {
      const int kind = integer(0, 12);
      if (kind == 0) return kNaN;
      if (kind == 1) return integer(0, 1) ? kInf : -kInf;
      if (kind == 2) return 0.0f;
      if (kind == 3) return std::numeric_limits<float>::denorm_min() * static_cast<float>(integer(-5, 5));
      const float magnitude = std::pow(10.0f, f(-38, 38));
      return integer(0, 1) ? magnitude : -magnitude;
    };
    const auto mild = [this](float lo, float hi) { return f(lo, hi); };
    std::vector<Cloud> clouds;
    for (int i = integer(1, 30); i > 0; --i) {
      Cloud c{mild(-1e3f, 1e3f), mild(-1e3f, 1e3f), mild(-50, 50), mild(-50, 50), mild(1, 500)};
      for (float* field : {&c.x, &c.y, &c.vx, &c.vy, &c.mass}) {
        if (chance(15)) *field = value();
      }
      clouds.push_back(c);
    }
    const int ownIndex = integer(0, static_cast<int>(clouds.size()) - 1);
    return makeWorld(std::move(clouds), ownIndex);
  }

  // Two heavier clouds head on along one line, the nearer a shade slower: the nearer one
  // is met a hair later, the farther one first. The bound for the farther one is then
  // within a few millionths of its contact time, so a bound 1e-4 too generous would leave
  // it out once the nearer one is known. Slower clouds around make up the bands.
  WorldState headOn(Trial& trial) {
    const float ownMass = f(10, 100);
    const Cloud own{f(-500, 500), f(-500, 500), f(-5, 5), f(-5, 5), ownMass};
    const double angle = uniform(0, 6.283185307179586), ex = std::cos(angle), ey = std::sin(angle);
    const double speed = uniform(5, 40), trialSpeed = uniform(0, 40);
    trial = {static_cast<float>(own.vx + trialSpeed * ex), static_cast<float>(own.vy + trialSpeed * ey)};
    const double mass = uniform(ownMass, 4 * ownMass);
    const double reach = std::sqrt(double{ownMass}) + std::sqrt(mass);
    const double gap = uniform(2, 5) * reach;
    std::vector<Cloud> clouds{own};
    const auto along = [&](double distance, double closing) {
      return Cloud{static_cast<float>(own.x + distance * ex), static_cast<float>(own.y + distance * ey),
                   static_cast<float>(own.vx - closing * ex), static_cast<float>(own.vy - closing * ey),
                   static_cast<float>(mass)};
    };
    // The nearer one: a gap shorter by lag·q/3 and a speed lower by lag, with q its share
    // of the closing speed, is met later by 2/3·lag·q: at most 4e-5 later.
    const double lag = uniform(1e-6, 6e-5), q = speed / (speed + trialSpeed);
    for (int i = integer(0, 200); i > 0; --i) {
      const double a = uniform(0, 6.283185307179586), d = uniform(gap + 2 * reach, 30 * reach),
                   s = uniform(0, speed * 0.9);
      clouds.push_back({static_cast<float>(own.x + d * std::cos(a)), static_cast<float>(own.y + d * std::sin(a)),
                        static_cast<float>(own.vx - s * std::cos(a)), static_cast<float>(own.vy - s * std::sin(a)),
                        f(ownMass, 4 * ownMass)});
    }
    const auto farther = clouds.begin() + integer(0, static_cast<int>(clouds.size()) - 1) + 1;
    clouds.insert(farther, along(reach + gap, speed));
    clouds.push_back(along(reach + gap * (1 - lag * q / 3), speed * (1 - lag)));
    return makeWorld(std::move(clouds));
  }

  // A heavier cloud far away but all but touching (its gap a few millionths of its
  // distance), met head on: the computed contact time then suffers the cancellation of
  // (-b - s)/(2a) and may come out well below the exact one. A cloud sharing our centre
  // parts from us at a time between the two, so that a bound which forgot the
  // cancellation would leave the near-touching cloud out.
  WorldState nearContact(Trial& trial) {
    const float ownMass = f(100, 10000);
    const Cloud own{f(-100, 100), f(-100, 100), f(-5, 5), f(-5, 5), ownMass};
    const double angle = uniform(0, 6.283185307179586), ex = std::cos(angle), ey = std::sin(angle);
    const double distance = uniform(300, 3000), gap = distance * uniform(2e-6, 1e-4), closing = uniform(1, 40);
    const double radius = distance - gap - std::sqrt(double{ownMass});
    const Cloud near{static_cast<float>(own.x + distance * ex), static_cast<float>(own.y + distance * ey),
                     static_cast<float>(own.vx - closing * ex), static_cast<float>(own.vy - closing * ey),
                     static_cast<float>(radius * radius)};
    trial = {own.vx, own.vy};
    std::vector<Cloud> clouds{own, near};
    const steering::CollisionPrediction alone = steering::predictCollision(makeWorld(clouds), trial.vx, trial.vy);
    if (alone.found) {
      // Concentric, it parts after its contact distance over its speed.
      const double exact = gap / closing, parting = (alone.time + exact) / 2;
      const double reach = std::sqrt(double{ownMass}) * 2;
      const double speed = reach / parting;
      clouds.insert(clouds.begin() + integer(0, 1) + 1,
                    Cloud{own.x, own.y, static_cast<float>(own.vx + speed), own.vy, ownMass});
    }
    return makeWorld(std::move(clouds));
  }

  // Trial velocities for a world: random, our own, a cloud's own, and the odd one that is
  // not finite or far too large.
  std::vector<Trial> trials(const WorldState& world, int count) {
    std::vector<Trial> out;
    const Cloud& own = world.clouds[static_cast<std::size_t>(world.ownIndex)];
    out.push_back({own.vx, own.vy});
    for (int i = 0; i < count; ++i) {
      const int kind = integer(0, 19);
      if (kind == 0) {
        const Cloud& c = world.clouds[static_cast<std::size_t>(integer(0, static_cast<int>(world.clouds.size()) - 1))];
        out.push_back({c.vx, c.vy});
      } else if (kind == 1) {
        out.push_back({integer(0, 1) ? kNaN : f(-10, 10), integer(0, 1) ? kInf : -kInf});
      } else if (kind == 2) {
        out.push_back({f(-1e30, 1e30), f(-1e30, 1e30)});
      } else {
        out.push_back({own.vx + f(-60, 60), own.vy + f(-60, 60)});
      }
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

bool same(const CollisionPrediction& a, const CollisionPrediction& b) {
  if (a.found != b.found) return false;
  if (!a.found) return true;
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the same bits are meant, -0 and NaN included
  return std::memcmp(&a.time, &b.time, sizeof a.time) == 0 && a.cloud == b.cloud;
}

struct Tally {
  long compared = 0, found = 0, mismatches = 0;
  long threats = 0, bounded = 0;  // threats, and those the index may leave out
};

// Compares every trial on one world, the scan of the threats worked out once too; with a
// bound scaled past the proven one, only counts.
void compare(const WorldState& world, const std::vector<Trial>& trials, Tally& tally, double boundScale = 1) {
  const ThreatIndex index(world);
  const std::vector<steering::Threat> threats = steering::threatsOf(world);
  tally.threats += static_cast<long>(index.size());
  tally.bounded += static_cast<long>(index.size() - index.alwaysVisited());
  for (const Trial& t : trials) {
    const CollisionPrediction plain = steering::predictCollision(world, t.vx, t.vy);
    const CollisionPrediction fast = index.predict(t.vx, t.vy, boundScale);
    if (boundScale == 1) {
      const CollisionPrediction prepared = steering::predictCollision(threats, t.vx, t.vy);
      EXPECT_TRUE(same(plain, prepared)) << "trial (" << t.vx << ", " << t.vy << "): plain " << plain.time << " #"
                                         << plain.cloud << ", prepared " << prepared.time << " #" << prepared.cloud;
    }
    ++tally.compared;
    tally.found += plain.found;
    if (same(plain, fast)) continue;
    ++tally.mismatches;
    if (boundScale == 1) {
      ADD_FAILURE() << "trial (" << t.vx << ", " << t.vy << "): plain " << plain.found << " " << plain.time << " #"
                    << plain.cloud << ", indexed " << fast.found << " " << fast.time << " #" << fast.cloud;
    }
  }
}

TEST(ThreatIndex, AnswersAsThePlainScanOnRandomWorlds) {
  // Each kind must meet clouds often enough, and (but for the tiny one, whose clouds all
  // but touch) give the index threats it may leave out, for the comparison to mean
  // something. Worlds built around one course also try that course.
  using Make = WorldState (*)(Worlds&, Trial&);
  struct Kind {
    const char* name;
    Make make;
    int worlds;
    double foundShare, boundedShare;
  };
  const Kind kinds[] = {
      {"arena-like crowd", [](Worlds& w, Trial&) { return w.crowd(500, 30, 100); }, 4000, 0.5, 0.9},
      {"dense crowd", [](Worlds& w, Trial&) { return w.crowd(60, 30, 100); }, 4000, 0.5, 0.4},
      {"vast crowd", [](Worlds& w, Trial&) { return w.crowd(1e6, 1e4, 1e5); }, 2000, 0.05, 0.9},
      {"tiny crowd", [](Worlds& w, Trial&) { return w.crowd(0.01, 0.001, 1e-4); }, 2000, 0.5, 0},
      {"integer grid", [](Worlds& w, Trial&) { return w.grid(); }, 6000, 0.5, 0.5},
      {"grazing", [](Worlds& w, Trial& t) { return w.grazing(t); }, 2000, 0.3, 0.9},
      {"extreme numbers", [](Worlds& w, Trial&) { return w.extreme(); }, 6000, 0.05, 0.4},
      {"head on", [](Worlds& w, Trial& t) { return w.headOn(t); }, 2000, 0.5, 0.9},
      {"near contact", [](Worlds& w, Trial& t) { return w.nearContact(t); }, 4000, 0.5, 0.3},
  };
  Worlds worlds(20240611);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Tally tally;
    for (int round = 0; round < kind.worlds * kWorldScale && tally.mismatches == 0; ++round) {
      Trial aimed{kNaN, kNaN};
      const WorldState world = kind.make(worlds, aimed);
      std::vector<Trial> trials = worlds.trials(world, 8);
      if (!std::isnan(aimed.vx)) trials.push_back(aimed);
      compare(world, trials, tally);
    }
    EXPECT_EQ(tally.mismatches, 0);
    EXPECT_GE(tally.found, kind.foundShare * static_cast<double>(tally.compared));
    EXPECT_GE(tally.bounded, kind.boundedShare * static_cast<double>(tally.threats));
  }
}

TEST(ThreatIndex, ABoundOnePartIn10000TooGenerousIsCaught) {
  Worlds worlds(1986);
  Tally proven, loosened;
  for (int round = 0; round < 2000; ++round) {
    Trial aimed{};
    const WorldState world = worlds.headOn(aimed);
    const std::vector<Trial> trials{aimed};
    compare(world, trials, proven);
    compare(world, trials, loosened, 1 + 1e-4);
  }
  EXPECT_EQ(proven.mismatches, 0);
  EXPECT_GT(loosened.mismatches, loosened.compared / 2);
}

TEST(ThreatIndex, AlwaysVisitsWhatItCannotBound) {
  // Overlapping, touching and unknown clouds are read on every call; far ones are not.
  const WorldState world = makeWorld({{0, 0, 0, 0, 4},
                                      {3, 0, 0, 0, 9},          // overlapping
                                      {3, 4, 0, 0, 9},          // touching: c0 = 0
                                      {kNaN, 0, 0, 0, 9},       // nowhere
                                      {100, 0, kInf, 0, 9},     // infinitely fast
                                      {100, 100, 1, 1, 9},      // far and tame
                                      {-100, 50, 0, -1, 16}});  // far and tame
  const ThreatIndex index(world);
  EXPECT_EQ(index.size(), 6u);
  EXPECT_EQ(index.alwaysVisited(), 4u);
}

}  // namespace
