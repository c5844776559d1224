#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arena/sim/game.h"
#include "arena/sim/rules.h"
#include "arena/sim/world.h"
#include "tests/support/arena_scenes.h"
#include "tests/support/seeded_game.h"

namespace arena {
namespace {

ArenaCloud cloudAt(float x, float y, float vx, float vy, float mass, CloudKind kind = CloudKind::Rain) {
  ArenaCloud c;
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.vx = vx;
  c.vy = vy;
  c.mass = mass;
  return c;
}

struct Momentum {
  double px = 0, py = 0, mass = 0;
};

Momentum momentumOf(const World& world) {
  Momentum m;
  for (const ArenaCloud& c : world.clouds()) {
    m.px += double{c.mass} * c.vx;
    m.py += double{c.mass} * c.vy;
    m.mass += c.mass;
  }
  return m;
}

TEST(World, HeavierAbsorbsLighterConservingMassAndMomentum) {
  World world(1000, 1000);
  world.add(cloudAt(100, 100, 3, 0, 9));
  const std::uint32_t heavy = world.add(cloudAt(104, 100, -1, 2, 16));
  const Momentum before = momentumOf(world);
  const auto events = world.advance(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].survivor, heavy);
  ASSERT_EQ(world.clouds().size(), 1u);
  const ArenaCloud& merged = world.clouds()[0];
  EXPECT_EQ(merged.mass, 25.0f);
  EXPECT_FLOAT_EQ(merged.x, (9 * 100.0f + 16 * 104.0f) / 25);  // mass-weighted centre
  const Momentum after = momentumOf(world);
  EXPECT_NEAR(after.px, before.px, 1e-5);
  EXPECT_NEAR(after.py, before.py, 1e-5);
}

TEST(World, EqualMassesTheOlderCloudWins) {
  World world(1000, 1000);
  const std::uint32_t older = world.add(cloudAt(100, 100, 0, 0, 9));
  world.add(cloudAt(103, 100, 0, 0, 9));
  const auto events = world.advance(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].survivor, older);
}

TEST(World, JustApartIsNoContact) {
  World world(1000, 1000);
  world.add(cloudAt(100, 100, 0, 0, 9));
  world.add(cloudAt(105.001f, 100, 0, 0, 4));  // radii 3 + 2, centres 5.001 apart
  EXPECT_TRUE(world.advance(0).empty());
  EXPECT_EQ(world.clouds().size(), 2u);
}

TEST(World, ChainsOfContactsAllMerge) {
  World world(1000, 1000);
  // Pairs merge first; the two merged clouds, grown, then touch each other.
  world.add(cloudAt(100, 100, 0, 0, 1));
  world.add(cloudAt(101.2f, 100, 0, 0, 1));
  world.add(cloudAt(102.4f, 100, 0, 0, 1));
  world.add(cloudAt(103.6f, 100, 0, 0, 1));
  world.advance(0);
  ASSERT_EQ(world.clouds().size(), 1u);
  EXPECT_EQ(world.clouds()[0].mass, 4.0f);
}

TEST(World, WindRules) {
  struct Case {
    const char* name;
    float wx, wy;
    std::optional<game::Refusal> refusal;  // none: accepted
  };
  using game::Refusal;
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"ordinary", 3, 4, std::nullopt},
      {"exactly half the mass", 30, 40, std::nullopt},
      {"more than half", 30, 40.1f, Refusal::WindTooStrong},
      {"zero", 0, 0, Refusal::WindIsZero},
      {"negative zero", -0.0f, 0, Refusal::WindIsZero},
      {"not a number", std::nanf(""), 1, Refusal::WindNotFinite},
      {"infinite", inf, 0, Refusal::WindNotFinite},
      {"magnitude overflows", 3e38f, 3e38f, Refusal::WindNotFinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world(1000, 1000);
    const std::uint32_t id = world.add(cloudAt(500, 500, 1, -1, 100, CloudKind::Thunderstorm));
    const Momentum before = momentumOf(world);
    const auto refusal = world.checkWind(id, {c.wx, c.wy});
    const auto rain = world.applyWind(id, {c.wx, c.wy});
    if (c.refusal) {
      EXPECT_EQ(refusal, c.refusal);
      EXPECT_FALSE(rain.has_value());
      EXPECT_EQ(world.clouds().size(), 1u);
      continue;
    }
    ASSERT_FALSE(refusal.has_value());
    ASSERT_TRUE(rain.has_value());
    const ArenaCloud& own = *world.find(id);
    const ArenaCloud& drop = *world.find(*rain);
    const double given = std::hypot(c.wx, c.wy);
    EXPECT_FLOAT_EQ(own.mass, static_cast<float>(100 - given));
    EXPECT_FLOAT_EQ(drop.mass, static_cast<float>(given));
    EXPECT_FLOAT_EQ(own.vx, 1 + 5 * c.wx / 10.0f);  // 5 w / sqrt(100)
    EXPECT_FLOAT_EQ(own.vy, -1 + 5 * c.wy / 10.0f);
    const Momentum after = momentumOf(world);
    EXPECT_NEAR(after.mass, before.mass, 1e-4);
    EXPECT_NEAR(after.px, before.px, 1e-3);
    EXPECT_NEAR(after.py, before.py, 1e-3);
    // The rain leaves opposite to the wind, just outside the cloud: the two do not touch.
    EXPECT_LT((drop.x - own.x) * c.wx + (drop.y - own.y) * c.wy, 0);
    EXPECT_GT(std::hypot(drop.x - own.x, drop.y - own.y), std::sqrt(own.mass) + std::sqrt(drop.mass));
  }
}

TEST(World, CloudsBounceOffTheWalls) {
  World world(100, 100);
  const std::uint32_t id = world.add(cloudAt(98, 50, 100, 0, 4));  // radius 2, heading for x = 100
  world.advance(0.01);                                             // would reach 99 + 2 > 100
  const ArenaCloud& c = *world.find(id);
  EXPECT_LT(c.vx, 0);
  EXPECT_LE(c.x, 98.0f);
  EXPECT_GE(c.x, 2.0f);
}

// Random seeded play: the invariants hold at every step.
TEST(Game, InvariantsUnderRandomPlay) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    GameSettings settings;
    settings.seed = seed;
    settings.rainClouds = 60;
    settings.durationSeconds = 40;
    Game game(settings);
    for (Controller c :
         {Controller::Zephy, Controller::Drifter, Controller::Chaser, Controller::Chaser, Controller::Drifter}) {
      ASSERT_TRUE(game.join(controllerName(c), c).has_value());
    }
    const double startMass = game.world().totalMass();
    int winds = 0, absorptions = 0;
    while (!game.over()) {
      for (const GameEvent& e : game.step()) {
        winds += e.type == GameEvent::Type::Wind;
        absorptions += e.type == GameEvent::Type::Absorb;
      }
      for (const ArenaCloud& c : game.world().clouds()) {
        ASSERT_TRUE(c.x >= 0 && c.x <= settings.width && c.y >= 0 && c.y <= settings.height)
            << "seed " << seed << " cloud " << c.id << " at " << c.x << "," << c.y;
        ASSERT_GT(c.mass, 0);
      }
    }
    // Float rounding of merges and winds only: far below one part in a hundred thousand.
    EXPECT_NEAR(game.world().totalMass(), startMass, 1e-5 * startMass) << "seed " << seed;
    EXPECT_GT(winds, 20) << "seed " << seed;
    EXPECT_GT(absorptions, 5) << "seed " << seed;
  }
}

using test_support::fingerprint;
using test_support::playedGame;

TEST(Game, SameSeedSameGameToTheBit) {
  const Game first = playedGame(42);
  EXPECT_EQ(fingerprint(first), fingerprint(playedGame(42)));
  EXPECT_NE(fingerprint(first), fingerprint(playedGame(43)));
  EXPECT_EQ(fingerprint(first), test_support::kStoredFingerprintOfSeed42) << "stored fingerprint of seed 42";
}

// The records count too: the sums of wind are kept in double, where the world's floats
// round most of a last-bit difference away.
TEST(Game, SameSeedsSameOutcomesToTheBit) {
  const std::uint64_t first = test_support::outcomesOfSeeds(1, 20);
  EXPECT_EQ(first, test_support::outcomesOfSeeds(1, 20));
  EXPECT_NE(first, test_support::outcomesOfSeeds(2, 21));
  EXPECT_EQ(first, test_support::kStoredOutcomesOfSeeds1To20) << "stored outcomes of seeds 1 to 20";
}

}  // namespace
}  // namespace arena

namespace arena {
namespace {

// A player blows itself into a heavier one: it is absorbed, recorded as such, and from then
// on has no cloud of its own (its state blocks carry no YOU line).
TEST(Game, AnAbsorbedPlayerHasNoCloudLeft) {
  Game game = test_support::rashMeetsCalm();
  const int rash = 0, calm = 1;
  const Player& victim = game.players()[static_cast<std::size_t>(rash)];
  ASSERT_FALSE(victim.alive);
  EXPECT_EQ(victim.absorbedBy, "calm");
  EXPECT_EQ(victim.finalMass, 0.0f);
  EXPECT_EQ(game.ownIndex(rash), -1);
  EXPECT_GE(game.ownIndex(calm), 0);
  EXPECT_EQ(game.wind(rash, {1, 0}), game::Refusal::Absorbed);
}

// Each step hands over what happened since the previous one, and the game forgets it: a
// game that nobody records must not keep its whole history.
TEST(Game, EachStepHandsOverWhatHappenedSinceThePreviousStep) {
  using Type = GameEvent::Type;
  using Seen = std::vector<std::pair<Type, int>>;  // type, player
  const auto seen = [](const std::vector<GameEvent>& events) {
    Seen list;
    for (const GameEvent& e : events) list.emplace_back(e.type, e.player);
    return list;
  };
  GameSettings settings;
  settings.rainClouds = 0;
  Game game(settings);
  const int a = *game.join("a", Controller::Network);
  const int b = *game.join("b", Controller::Network);
  EXPECT_EQ(seen(game.takeEvents()), (Seen{{Type::Join, a}, {Type::Join, b}}));  // before any step
  EXPECT_TRUE(game.takeEvents().empty());
  EXPECT_TRUE(game.step().empty());

  // Joins and leaves between steps come first, in the order they happened, then the step's own.
  const int c = *game.join("c", Controller::Network);
  ASSERT_FALSE(game.wind(a, {3, 4}).has_value());
  game.leave(b);
  EXPECT_EQ(seen(game.step()), (Seen{{Type::Join, c}, {Type::Leave, b}, {Type::Wind, a}}));
  EXPECT_TRUE(game.takeEvents().empty());
  EXPECT_TRUE(game.step().empty());

  // After the last step, only takeEvents() can hand it over, and then no step repeats it.
  game.leave(c);
  EXPECT_EQ(seen(game.takeEvents()), (Seen{{Type::Leave, c}}));
  EXPECT_TRUE(game.step().empty());
}

}  // namespace
}  // namespace arena

namespace arena {
namespace {

// Winds the world refuses, each for its own reason, changing nothing.
TEST(World, WindsRefusedWithTheirReason) {
  struct Case {
    const char* name;
    float mass;
    game::Wind wind;
    std::size_t maxClouds;
    game::Refusal refusal;
  };
  using game::Refusal;
  const Case cases[] = {
      {"below the smallest wind", 50, {0.005f, 0}, 100, Refusal::WindTooWeak},
      {"too small to change the stored mass", 1.0e7f, {0.2f, 0}, 100, Refusal::WindTooWeak},
      {"more than half the mass", 50, {25.5f, 0}, 100, Refusal::WindTooStrong},
      {"the world holds all the clouds it may", 50, {3, 4}, 1, Refusal::WorldFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world(1000, 1000, c.maxClouds);
    const std::uint32_t id = world.add(cloudAt(500, 500, 0, 0, c.mass, CloudKind::Thunderstorm));
    EXPECT_EQ(world.checkWind(id, c.wind), c.refusal);
    EXPECT_FALSE(world.applyWind(id, c.wind).has_value());
    EXPECT_EQ(world.clouds().size(), 1u);
    EXPECT_EQ(world.clouds()[0].mass, c.mass);
  }
}

// The rain takes exactly what the cloud lost as stored: mass is kept to the last bit,
// whatever the size of the wind.
TEST(World, WindKeepsEveryBitOfMass) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mass(0.02f, 1.0e6f), share(0, 0.5f), angle(-1, 1);
  int blown = 0;
  for (int i = 0; i < 20000; ++i) {
    World world(1.0e7, 1.0e7);
    const float m = mass(rng);
    const std::uint32_t id = world.add(cloudAt(5.0e6f, 5.0e6f, 1, -2, m, CloudKind::Thunderstorm));
    const float size = std::max(kMinWind, m * share(rng) * (i % 2 ? 1.0f : 1.0e-4f));
    const float dx = angle(rng), dy = angle(rng), norm = std::hypot(dx, dy) + 1e-3f;
    const game::Wind wind{size * dx / norm, size * dy / norm};
    const auto rain = world.applyWind(id, wind);
    if (!rain) continue;  // too weak or too strong for this cloud: refused, nothing moved
    const double after = double{world.find(id)->mass} + double{world.find(*rain)->mass};
    ASSERT_EQ(after, double{m}) << "mass " << m << " wind " << wind.wx << "," << wind.wy;
    ++blown;
  }
  EXPECT_GT(blown, 15000);
}

TEST(Game, OneWindPerPlayerPerStep) {
  GameSettings settings;
  settings.rainClouds = 0;
  Game game(settings);
  const int p = *game.join("p", Controller::Network);
  EXPECT_FALSE(game.wind(p, {1, 0}).has_value());
  EXPECT_EQ(game.wind(p, {0, 1}), game::Refusal::OneWindPerStep);
  EXPECT_EQ(game.wind(p, {0, 100}), game::Refusal::WindTooStrong);  // its own fault first
  game.step();
  EXPECT_FALSE(game.wind(p, {0, 1}).has_value());
}

TEST(Game, NoRoomInAFullWorld) {
  GameSettings settings;
  settings.rainClouds = 20;
  settings.maxClouds = 21;
  Game game(settings);
  ASSERT_EQ(game.world().clouds().size(), 20u);
  EXPECT_TRUE(game.join("first", Controller::Network).has_value());
  EXPECT_FALSE(game.join("second", Controller::Network).has_value());
}

}  // namespace
}  // namespace arena
