// The tournament's statistics on hand-made numbers whose answers are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "arena/sim/random.h"
#include "arena/tournament/choice_sets.h"
#include "arena/tournament/ratings.h"

namespace arena {
namespace {

TEST(Ratings, Median) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double median;
  };
  const std::vector<Case> cases = {
      {"one", {2.5}, 2.5},
      {"odd count, unsorted", {3, 0, 1.5, 9, 0.25}, 1.5},
      {"even count, unsorted: the mean of the middle two", {4, 0, 1, 3}, 2},
      {"two", {1.25, 0.5}, 0.875},
      {"repeated values", {0, 2, 0, 0}, 0},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(median(c.values), c.median);
  }
}

TEST(Ratings, MeanWithANormalInterval) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double mean;
    double halfWidth;  // NaN: no bounds
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      // s = sqrt(5/3), n = 4: 1.96·s/2.
      {"four places", {1, 2, 3, 4}, 2.5, 1.96 * std::sqrt(5.0 / 3) / 2},
      // s = sqrt(2), n = 2.
      {"two", {1, 3}, 2, 1.96},
      {"alike values have no spread", {3, 3, 3}, 3, 0},
      {"one value has no spread to go by", {7}, 7, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeanInterval m = meanWithInterval(c.values);
    EXPECT_DOUBLE_EQ(m.mean, c.mean);
    if (std::isnan(c.halfWidth)) {
      EXPECT_TRUE(std::isnan(m.low) && std::isnan(m.high));
    } else {
      EXPECT_NEAR(m.low, c.mean - c.halfWidth, 1e-12);
      EXPECT_NEAR(m.high, c.mean + c.halfWidth, 1e-12);
    }
  }
  EXPECT_TRUE(std::isnan(meanWithInterval({}).mean));
}

std::vector<Placing> times(int count, const Placing& placing) { return std::vector<Placing>(count, placing); }

std::vector<Placing> joined(std::vector<Placing> a, const std::vector<Placing>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Plain maximum likelihood, where the answer can be worked out by hand.
TEST(Ratings, PlackettLuceMaximumLikelihood) {
  struct Case {
    const char* name;
    std::vector<Placing> placings;
    std::size_t items;
    std::vector<double> ratios;  // each strength over item 0's
  };
  const std::vector<Case> cases = {
      // L = a³b/(a+b)⁴ is largest at a = 3b.
      {"A ahead of B in 3 of 4 games", joined(times(3, {0, 1}), {{1, 0}}), 2, {1, 1.0 / 3}},
      // L = a·c·b²/((a+b+c)²(b+c)(a+b)) gives a = c by symmetry, then 1/b = 1/(2+b) + 1/(1+b): b² = 2.
      {"middle in two reversed orders of three", {{0, 1, 2}, {2, 1, 0}}, 3, {1, std::sqrt(2.0), 1}},
      // The same likelihood with a = c tied: a strategy's two players count as two.
      {"a strategy with two players, around another", times(2, {0, 1, 0}), 2, {1, std::sqrt(2.0)}},
      {"each first once, around a cycle", {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, 3, {1, 1, 1}},
      {"games of one player tell nothing", joined(times(3, {0, 1}), {{1, 0}, {0}, {0}, {1}}), 2, {1, 1.0 / 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> strengths = plackettLuce(c.placings, c.items, 0);
    ASSERT_EQ(strengths.size(), c.items);
    for (std::size_t i = 0; i < c.items; ++i) EXPECT_NEAR(strengths[i] / strengths[0], c.ratios[i], 1e-9) << i;
  }
}

std::vector<TiedPlacing> untied(const std::vector<Placing>& placings) {
  std::vector<TiedPlacing> tied;
  for (const Placing& p : placings) {
    TiedPlacing t{p, {}};
    for (std::size_t i = 0; i < p.size(); ++i) t.places.push_back(static_cast<int>(i) + 1);
    tied.push_back(t);
  }
  return tied;
}

std::vector<TiedPlacing> joined(std::vector<TiedPlacing> a, const std::vector<TiedPlacing>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ties: an order at the end that nobody saw tells nothing of it, and players tied elsewhere
// are rated alike whatever order they are listed in.
TEST(Ratings, PlackettLuceWithTies) {
  const std::vector<TiedPlacing> threeToOne = untied(joined(times(3, {0, 1}), {{1, 0}}));
  const struct {
    const char* name;
    std::vector<TiedPlacing> placings;
    std::size_t items;
    std::vector<double> ratios;  // each strength over item 0's
  } cases[] = {
      {"two tied last tell nothing", joined(threeToOne, {{{0, 1}, {1, 1}}, {{1, 0}, {1, 1}}}), 2, {1, 1.0 / 3}},
      // The games tied at the end are only their winners' choices, a/(a+b+c) and b/(a+b+c),
      // with C ahead of A ahead of B once: worked out by maximising the likelihood directly.
      {"the rest's order before a tie at the end",
       joined(threeToOne, {{{0, 1, 2}, {1, 2, 2}}, {{1, 0, 2}, {1, 2, 2}}, {{2, 0, 1}, {1, 2, 3}}}),
       3,
       {1, 0.4, 0.7}},
      // Listed 0 before 1, yet tied: they stand alike (a strict reading rates 0 higher), and
      // c = (√3 − 1)/2 · a.
      {"a tie ahead of the rest",
       joined(untied({{2, 0, 1}, {2, 1, 0}}), std::vector<TiedPlacing>(4, TiedPlacing{{0, 1, 2}, {1, 1, 3}})),
       3,
       {1, 1, (std::sqrt(3.0) - 1) / 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> strengths = plackettLuce(c.placings, c.items, 0);
    ASSERT_EQ(strengths.size(), c.items);
    for (std::size_t i = 0; i < c.items; ++i) EXPECT_NEAR(strengths[i] / strengths[0], c.ratios[i], 1e-6) << i;
  }
}

// x³ − x² − 2 = 0, by Newton's method from above the root.
double unbeatenOnceRoot() {
  double x = 2;
  for (int i = 0; i < 50; ++i) x -= (x * x * x - x * x - 2) / (3 * x * x - 2 * x);
  return x;
}

// One virtual win and one virtual loss against the reference keep everything finite.
TEST(Ratings, PlackettLuceWithVirtualGames) {
  // A beat B in their only game. Each also has γ/(1+γ)² from its virtual games, which is
  // the same for γ and 1/γ: so the fit has b = 1/a, and maximising a⁴/((a²+1)(1+a)⁴) gives
  // a³ − a² − 2 = 0.
  const double a = unbeatenOnceRoot();
  const std::vector<double> once = plackettLuce({{0, 1}}, 2, 1);
  EXPECT_NEAR(once[0], a, 1e-9);
  EXPECT_NEAR(once[1], 1 / a, 1e-9);

  // Unbeaten in a hundred games: the plain fit has no maximum; this one stays finite.
  const std::vector<double> unbeaten = plackettLuce(times(100, {0, 1, 2}), 3, 1);
  for (const double s : unbeaten) EXPECT_TRUE(std::isfinite(s) && s > 0) << s;
  EXPECT_GT(unbeaten[0], unbeaten[1]);
  EXPECT_GT(unbeaten[1], unbeaten[2]);
  EXPECT_GT(unbeaten[0], 50 * unbeaten[2]);

  // An item that played no game keeps the reference's strength.
  EXPECT_NEAR(plackettLuce(times(5, {0, 1}), 3, 1)[2], 1, 1e-9);
}

// Games of four seats among `items` strategies, the higher index the stronger; item 0
// wins every game it plays, a strategy now and then has two players in a game, some games
// end with two tied last (both lost by default) and some have a tie in the middle. The
// last item plays only games of one player, which tell nothing.
std::vector<TiedPlacing> mixedGames(std::uint64_t seed, int items, int games) {
  Random luck(seed);
  std::vector<TiedPlacing> placings;
  for (int g = 0; g < games; ++g) {
    std::vector<int> seated;
    seated.reserve(4);
    for (int seat = 0; seat < 4; ++seat) seated.push_back(static_cast<int>(luck.next() % (items - 1)));
    // Stronger ones tend to finish ahead: sorted by a noisy strength, item 0 always first.
    std::vector<std::pair<double, int>> race;
    race.reserve(seated.size());
    for (const int item : seated) race.emplace_back(item == 0 ? 1e9 : item + 3 * items * luck.unit(), item);
    std::sort(race.rbegin(), race.rend());
    TiedPlacing placing;
    for (const auto& [speed, item] : race) placing.items.push_back(item);
    placing.places = {1, 2, 3, 4};
    if (g % 7 == 3) placing.places = {1, 2, 3, 3};
    if (g % 11 == 5) placing.places = {1, 2, 2, 4};
    placings.push_back(placing);
  }
  placings.push_back({{items - 1}, {1}});
  return placings;
}

// The fit over distinct choice sets finds the maximum plackettLuce's MM finds, to far
// below the printed digits, however it is started and in whatever batches its games come.
TEST(Ratings, ChoiceSetsFindTheMMFitsMaximum) {
  // A beat B in their only game: a³ − a² − 2 = 0 and b = 1/a (see the virtual games above).
  ChoiceSets once;
  once.add({{0, 1}, {1, 2}});
  const std::vector<double> onceFit = once.fit();
  EXPECT_NEAR(onceFit[0], unbeatenOnceRoot(), 1e-12);
  EXPECT_NEAR(onceFit[1], 1 / unbeatenOnceRoot(), 1e-12);

  const struct {
    const char* name;
    std::uint64_t seed;
    int items, games;
  } cases[] = {{"a few games", 1, 4, 12}, {"a small league", 2, 6, 300}, {"a larger one", 3, 12, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TiedPlacing> games = mixedGames(c.seed, c.items, c.games);
    const std::vector<double> mm = plackettLuce(games, static_cast<std::size_t>(c.items), 1);
    ChoiceSets all, inBatches;
    for (const TiedPlacing& g : games) all.add(g);
    ASSERT_EQ(all.items(), static_cast<std::size_t>(c.items));
    EXPECT_LT(all.sets(), 3u * games.size()) << "alike choices are kept once";
    const std::vector<double> fit = all.fit();
    // Started far off, and again from the fit of the first half with the rest added.
    const std::vector<double> farOff = all.fit(std::vector<double>(fit.size(), 1e6));
    for (std::size_t g = 0; g < games.size() / 2; ++g) inBatches.add(games[g]);
    const std::vector<double> half = inBatches.fit();
    for (std::size_t g = games.size() / 2; g < games.size(); ++g) inBatches.add(games[g]);
    const std::vector<double> warm = inBatches.fit(half);
    for (std::size_t i = 0; i < mm.size(); ++i) {
      EXPECT_NEAR(fit[i] / mm[i], 1, 1e-8) << i;
      EXPECT_NEAR(farOff[i] / fit[i], 1, 1e-12) << i;
      EXPECT_NEAR(warm[i] / fit[i], 1, 1e-12) << i;
    }
    EXPECT_GT(fit[0], fit[1]) << "the unbeaten strategy";
    EXPECT_NEAR(fit[static_cast<std::size_t>(c.items) - 1], 1, 1e-12) << "no game of two: the reference's strength";
  }
  EXPECT_THROW(ChoiceSets(0), std::invalid_argument);
}

TEST(Ratings, EloLikeScaleHasItsMeanAtZero) {
  const double gap = 400 * std::log10(3.0);
  struct Case {
    const char* name;
    std::vector<double> strengths;
    std::vector<double> ratings;  // NaN: none
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"three times as strong", {3, 1}, {gap / 2, -gap / 2}},
      {"the scale's unit does not matter", {30, 10}, {gap / 2, -gap / 2}},
      {"ten times as strong is 400 more", {10, 1, 0.1}, {400, 0, -400}},
      {"no strength, no rating, and no part of the mean", {3, 0, 1}, {gap / 2, nan, -gap / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ratings = eloScale(c.strengths);
    ASSERT_EQ(ratings.size(), c.ratings.size());
    for (std::size_t i = 0; i < ratings.size(); ++i) {
      if (std::isnan(c.ratings[i])) {
        EXPECT_TRUE(std::isnan(ratings[i])) << i;
      } else {
        EXPECT_NEAR(ratings[i], c.ratings[i], 1e-9) << i;
      }
    }
  }
}

}  // namespace
}  // namespace arena
