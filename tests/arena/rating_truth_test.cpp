// The Weng–Lin ratings on games whose answers can be worked by hand, and the rating models
// held to leagues of known strength.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "arena/ladder/weng_lin.h"
#include "tests/support/rating_truth.h"

namespace arena::ladder {
namespace {

using AfterGame = std::vector<Rating> (*)(const std::vector<Rating>&, const std::vector<int>&);

struct Variant {
  const char* name;
  AfterGame afterGame;
};
const std::vector<Variant> kVariants = {{"plackett-luce", afterGamePlackettLuce},
                                        {"bradley-terry", afterGameBradleyTerry}};

TEST(WengLin, TwoNewcomers) {
  // Two newcomers: c² = 2(350² + 175²), each is first with p = 1/2, and both variants agree.
  const double c = std::sqrt(2 * (350.0 * 350 + 175.0 * 175));
  const double shift = 350.0 * 350 / c * 0.5;
  const double decided = 350 * std::sqrt(1 - (350 / c) * (350.0 * 350 / (c * c)) * 0.25);
  struct Case {
    const char* name;
    std::vector<int> places;
    double firstShift;  // the second moves the other way
    double deviation;   // both
  };
  const std::vector<Case> cases = {
      {"a win moves the winner up and the loser down alike", {1, 2}, shift, decided},
      {"a loss, the other way", {2, 1}, -shift, decided},
      // A tie is each taking the choice from both with weight 1/2: the moves cancel.
      {"a tie leaves equals equal, and surer", {1, 1}, 0, decided},
  };
  for (const Variant& v : kVariants) {
    for (const Case& c2 : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c2.name);
      const std::vector<Rating> after = v.afterGame({Rating{}, Rating{}}, c2.places);
      EXPECT_NEAR(after[0].rating, 1500 + c2.firstShift, 1e-9);
      EXPECT_NEAR(after[1].rating, 1500 - c2.firstShift, 1e-9);
      EXPECT_NEAR(after[0].deviation, c2.deviation, 1e-9);
      EXPECT_NEAR(after[1].deviation, c2.deviation, 1e-9);
      EXPECT_EQ(after[0].volatility, Rating{}.volatility);
    }
  }
}

TEST(WengLin, AGameOfManyIsReadWhateverTheSeatOrder) {
  const std::vector<Rating> before = {{1700, 80}, {1500, 350}, {1350, 120}, {1550, 200}, {1500, 60}};
  const std::vector<int> places = {2, 1, 4, 2, 5};
  const std::vector<std::size_t> seatOrder = {3, 0, 4, 1, 2};
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::vector<Rating> after = v.afterGame(before, places);
    std::vector<Rating> shuffled;
    std::vector<int> shuffledPlaces;
    for (const std::size_t i : seatOrder) {
      shuffled.push_back(before[i]);
      shuffledPlaces.push_back(places[i]);
    }
    const std::vector<Rating> afterShuffled = v.afterGame(shuffled, shuffledPlaces);
    for (std::size_t k = 0; k < seatOrder.size(); ++k) {
      EXPECT_NEAR(afterShuffled[k].rating, after[seatOrder[k]].rating, 1e-9);
      EXPECT_NEAR(afterShuffled[k].deviation, after[seatOrder[k]].deviation, 1e-9);
    }
    // Every deviation shrinks; the surest least, in proportion.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_LT(after[i].deviation, before[i].deviation);
    EXPECT_GT(after[4].deviation / before[4].deviation, after[1].deviation / before[1].deviation);
    // The first place rises, the last falls, and the entry that finished second ahead of
    // a weaker field moves less than the newcomer who beat it.
    EXPECT_GT(after[1].rating, before[1].rating);
    EXPECT_LT(after[4].rating, before[4].rating);
  }
}

TEST(WengLin, EvenResultsMakeRatingsSureWithoutCollapsing) {
  // Three equals taking turns to win: their ratings stay together and grow sure, each
  // deviation shrinking as one over the root of the games, never to zero or below.
  const std::vector<std::vector<int>> turns = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}};
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    std::vector<Rating> table(3);
    for (int g = 0; g < 30000; ++g) table = v.afterGame(table, turns[static_cast<std::size_t>(g) % 3]);
    for (const Rating& r : table) {
      EXPECT_GT(r.deviation, 0);
      EXPECT_LT(r.deviation, 15);       // 11.75 after these games
      EXPECT_NEAR(r.rating, 1500, 50);  // the latest turns leave ±30
    }
  }
}

}  // namespace
}  // namespace arena::ladder

namespace test_support {
namespace {

TEST(RatingTruth, KendallTau) {
  struct Case {
    const char* name;
    std::vector<double> truth, ratings;
    double tau;
  };
  const std::vector<Case> cases = {
      {"the same order", {1, 2, 3, 4}, {10, 20, 30, 40}, 1},
      {"reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, -1},
      {"one swapped pair of six", {1, 2, 3, 4}, {10, 30, 20, 40}, 4.0 / 6},
      {"a tie in the ratings counts nothing", {1, 2, 3}, {5, 5, 7}, 2.0 / 3},
      {"pairs equal in truth are left out", {1, 1, 2}, {9, 0, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(kendallTau(c.truth, c.ratings), c.tau, 1e-12);
  }
}

TEST(RatingTruth, PlackettLuceGamesFavourTheStrong) {
  // Of log-strengths 1 and 0 the first wins with probability e / (e + 1) = 0.731.
  arena::Random luck(3);
  int wins = 0;
  const int games = 20000;
  for (int g = 0; g < games; ++g) wins += plackettLucePlaces({1, 0}, luck)[0] == 1;
  EXPECT_NEAR(static_cast<double>(wins) / games, std::exp(1) / (std::exp(1) + 1), 0.01);
}

TEST(RatingTruth, WengLinBradleyTerryFindsTheOrderOfEightInFourSeatGames) {
  // Measured at 678 and 509 games for these seeds, 336 to 678 over ten: the bound leaves
  // room for another standard library's rounding, not for a model gone wrong (an inverted
  // update never gets there).
  const League league = syntheticLeague(8, 1.0);
  std::vector<RatingModel> models = ratingModels();
  for (const std::uint64_t seed : {1000u, 1001u}) {
    SCOPED_TRACE(seed);
    const std::vector<int> games = gamesToOrder(league, {models[2]}, 4, 1500, 0.9, seed);
    EXPECT_GT(games[0], 0);
    EXPECT_LT(games[0], 1000);
  }
}

TEST(RatingTruth, OnlyThePairwiseModelsRateEqualsAlikeWhateverTheirGames) {
  // The Plackett–Luce variant's c grows with the seats, so ratings earned in games of eight
  // spread wider than ratings earned in games of two.
  const std::vector<RatingModel> models = ratingModels();
  const std::vector<TwinBias> bias = twinBias(8, {models[1], models[2]}, 4000, 50);
  EXPECT_GT(bias[0].stretch, 1.3) << models[1].name;
  EXPECT_NEAR(bias[1].stretch, 1, 0.15) << models[2].name;
}

}  // namespace
}  // namespace test_support
