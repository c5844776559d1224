// The sweep for touching clouds against the plain check of every pair, on worlds made to
// catch it out: crowds, contacts exact to the last bit, clouds against the walls, clouds
// bigger than the world, shared left edges, clouds of no mass; and again after the clouds
// moved, merged and were joined by new ones, when the sweep starts from its last order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "arena/sim/world.h"

namespace arena {
namespace {

ArenaCloud cloudAt(double x, double y, double mass, double vx = 0, double vy = 0) {
  ArenaCloud c;
  c.x = static_cast<float>(x);
  c.y = static_cast<float>(y);
  c.vx = static_cast<float>(vx);
  c.vy = static_cast<float>(vy);
  c.mass = static_cast<float>(mass);
  return c;
}

// Every pair, by the world's own rule: centres nearer than the sum of the radii.
std::vector<CloudPair> everyTouchingPair(const World& world) {
  const auto& clouds = world.clouds();
  std::vector<CloudPair> pairs;
  for (std::size_t i = 0; i < clouds.size(); ++i) {
    for (std::size_t j = i + 1; j < clouds.size(); ++j) {
      const double reach = radiusOf(clouds[i].mass) + radiusOf(clouds[j].mass);
      const double dx = double{clouds[j].x} - clouds[i].x, dy = double{clouds[j].y} - clouds[i].y;
      if (dx * dx + dy * dy < reach * reach) pairs.emplace_back(i, j);
    }
  }
  return pairs;
}

using Scatter = std::vector<ArenaCloud> (*)(std::mt19937& random);

double uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

std::vector<ArenaCloud> scattered(std::mt19937& random, int count, double size, double maxMass, double speed) {
  std::vector<ArenaCloud> clouds;
  clouds.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    clouds.push_back(cloudAt(uniform(random, 0, size), uniform(random, 0, size), uniform(random, 0.5, maxMass),
                             uniform(random, -speed, speed), uniform(random, -speed, speed)));
  }
  return clouds;
}

// Pairs side by side along x, y or a 3-4-5 diagonal, at exactly the sum of their radii
// (no contact: the rule is strict) or, every other pair, one step of a float nearer
// (contact). Pair k is clouds 2k and 2k + 1, far from the other pairs.
constexpr int kPairsSideBySide = 40;
bool sideBySideTouch(int k) { return k % 2 == 0; }

std::vector<ArenaCloud> sideBySide(std::mt19937& /*unused*/) {
  std::vector<ArenaCloud> clouds;
  for (int k = 0; k < kPairsSideBySide; ++k) {
    const int column = k % 10, row = k / 10;
    const double x = 20 + 20 * column, y = 20 + 40 * row;
    const auto nearer = [k](double from, double to) {
      return sideBySideTouch(k) ? std::nextafter(static_cast<float>(to), static_cast<float>(from)) : to;
    };
    clouds.push_back(cloudAt(x, y, 6.25));  // radius 2.5
    switch (k % 3) {
      case 0:
        clouds.push_back(cloudAt(nearer(x, x + 5), y, 6.25));
        break;
      case 1:
        clouds.push_back(cloudAt(x, nearer(y, y + 5), 6.25));
        break;
      default:
        clouds.push_back(cloudAt(nearer(x, x + 3), y + 4, 6.25));
        break;
    }
  }
  return clouds;
}

const struct {
  const char* name;
  double width, height;
  Scatter scatter;
} kWorlds[] = {
    {"sparse", 1000, 1000, [](std::mt19937& r) { return scattered(r, 300, 1000, 60, 30); }},
    {"crowded", 200, 200, [](std::mt19937& r) { return scattered(r, 400, 200, 30, 30); }},
    {"against the walls", 100, 100,
     [](std::mt19937& r) {
       auto clouds = scattered(r, 60, 100, 40, 200);
       for (std::size_t k = 0; k < clouds.size(); k += 2) clouds[k].x = k % 4 == 0 ? -5.0f : 105.0f;  // kept inside
       return clouds;
     }},
    {"bigger than the world", 30, 20,
     [](std::mt19937& r) {
       auto clouds = scattered(r, 10, 30, 5, 5);
       clouds.push_back(cloudAt(3, 3, 900));
       clouds.push_back(cloudAt(27, 17, 900));
       return clouds;
     }},
    {"shared left edges", 300, 300,
     [](std::mt19937& r) {
       std::vector<ArenaCloud> clouds;
       for (int k = 0; k < 60; ++k) {
         const double radius = 1 + k % 4;  // left edges all at 50
         clouds.push_back(cloudAt(50 + radius, uniform(r, 10, 290), radius * radius));
       }
       return clouds;
     }},
    {"no mass", 200, 200,
     [](std::mt19937& r) {
       auto clouds = scattered(r, 80, 200, 30, 5);
       for (std::size_t k = 0; k < clouds.size(); k += 3) clouds[k].mass = 0;
       return clouds;
     }},
    {"side by side", 400, 200, sideBySide},
};

TEST(TouchingPairs, TheSweepFindsEveryPairThePlainCheckFinds) {
  for (const auto& world : kWorlds) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(world.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      World w(world.width, world.height, 100000);
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const ArenaCloud& c : world.scatter(random)) w.add(c);
        ASSERT_EQ(w.touchingPairs(), everyTouchingPair(w));
        // Moved (far, for some) and merged until no two touch: the next round's sweep
        // starts from this order.
        w.advance(uniform(random, 0.02, 0.5));
        ASSERT_EQ(everyTouchingPair(w), std::vector<CloudPair>{});
      }
    }
  }
}

TEST(TouchingPairs, ContactIsStrictToTheLastBit) {
  std::mt19937 unused;
  World w(400, 200);
  for (const ArenaCloud& c : sideBySide(unused)) w.add(c);
  std::vector<CloudPair> expected;
  for (int k = 0; k < kPairsSideBySide; ++k) {
    if (sideBySideTouch(k)) expected.emplace_back(2 * k, 2 * k + 1);
  }
  EXPECT_EQ(w.touchingPairs(), expected);
}

}  // namespace
}  // namespace arena
