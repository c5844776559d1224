// The league's Plackett–Luce fit: its strengths on a league whose answer is known, the fit
// kept between looks and made again only once games are added, and the page that shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arena/ladder/ladder_store.h"
#include "arena/league_web/league_fit.h"
#include "arena/league_web/league_pages.h"

namespace arena::ladder {
namespace {

using namespace std::chrono_literals;

// x³ − x² − 2 = 0: the strength of one that beat the other in their only game, each with
// one virtual win and one virtual loss against strength 1 (the other's is its reciprocal).
double onceAheadStrength() {
  double x = 2;
  for (int i = 0; i < 50; ++i) x -= (x * x * x - x * x - 2) / (3 * x * x - 2 * x);
  return x;
}

class LeagueFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("league-fit-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    league = std::make_unique<LadderStore>(path());
    a = league->addEntry("a", true, "./a");
    b = league->addEntry("b", true, "./b");
    c = league->addEntry("c", false, "chaser");
  }
  void TearDown() override {
    league.reset();
    std::filesystem::remove_all(folder_);
  }
  std::string path() const { return (folder_ / "league.db").string(); }
  // A game of these entries, best first, with their places.
  void play(const std::vector<std::pair<int, int>>& placed) {
    GameRecord game{++seed_, "{}", "", {}};
    for (const auto& [entry, place] : placed) game.placed.push_back({entry, place, 1, "", {}, {}});
    league->recordGame(game);
  }
  static double ratingOf(const std::vector<std::pair<int, double>>& fit, int entry) {
    for (const auto& [id, rating] : fit) {
      if (id == entry) return rating;
    }
    return std::nan("");
  }

  std::filesystem::path folder_;
  std::uint64_t seed_ = 0;
  // NOLINTBEGIN(readability-identifier-naming): the fixture's fields, read by the tests
  std::unique_ptr<LadderStore> league;
  int a = 0, b = 0, c = 0;
  // NOLINTEND(readability-identifier-naming)
};

// A beat B once, and a game of two who both lost by default (sharing the last place) tells
// nothing: C stays at the reference's strength.
TEST_F(LeagueFitTest, AKnownLeagueGetsItsStrengths) {
  play({{a, 1}, {b, 2}});
  play({{a, 1}, {c, 1}});
  const double gap = 400 * std::log10(onceAheadStrength());
  const std::vector<std::pair<int, double>> fit = plackettLuceFit(*league);
  ASSERT_EQ(fit.size(), 3u);
  // A at s, B at 1/s, C alone at 1 (the reference): on the scale, ±gap, and the mean of 0
  // leaves C at 0.
  EXPECT_NEAR(ratingOf(fit, a), gap, 1e-9);
  EXPECT_NEAR(ratingOf(fit, b), -gap, 1e-9);
  EXPECT_NEAR(ratingOf(fit, c), 0, 1e-9);
}

// The fit reads only the games recorded since its last look, and is made again only then:
// the same as a fit made afresh of every game.
TEST_F(LeagueFitTest, TheFitIsMadeAgainOnlyOnceGamesAreAdded) {
  LeagueFit fit;
  EXPECT_FALSE(fit.update(*league)) << "no games, nothing to fit";
  play({{a, 1}, {b, 2}, {c, 3}});
  play({{b, 1}, {a, 2}, {c, 3}});
  ASSERT_TRUE(fit.update(*league));
  EXPECT_EQ(fit.fitted().games, 2);
  const auto firstMade = fit.fitted().madeAt;
  const std::vector<std::pair<int, double>> before = fit.fitted().ratings;
  EXPECT_FALSE(fit.update(*league)) << "no game since";
  EXPECT_EQ(fit.fitted().madeAt, firstMade);

  play({{c, 1}, {a, 2}});
  ASSERT_TRUE(fit.update(*league));
  EXPECT_EQ(fit.fitted().games, 3);
  EXPECT_GT(ratingOf(fit.fitted().ratings, c), ratingOf(before, c)) << "C's win counts";
  const std::vector<std::pair<int, double>> afresh = plackettLuceFit(*league);
  ASSERT_EQ(fit.fitted().ratings.size(), afresh.size());
  for (const auto& [id, rating] : afresh) EXPECT_NEAR(ratingOf(fit.fitted().ratings, id), rating, 1e-9) << id;
}

// The fit a thread keeps: made at the start, and again by itself once a game is recorded.
TEST_F(LeagueFitTest, TheKeptFitFollowsTheGamesRecorded) {
  play({{a, 1}, {b, 2}});
  BackgroundFit kept(path(), 20ms);
  const auto waitFor = [&kept](int games) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::shared_ptr<const FittedLeague> fit;
    while (!((fit = kept.latest()) && fit->games >= games) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return fit;
  };
  const std::shared_ptr<const FittedLeague> first = waitFor(1);
  ASSERT_TRUE(first && first->games == 1);
  EXPECT_GT(ratingOf(first->ratings, a), 0);

  play({{b, 1}, {a, 2}});
  play({{b, 1}, {a, 2}});
  const std::shared_ptr<const FittedLeague> next = waitFor(3);
  ASSERT_TRUE(next && next->games == 3) << "the kept fit follows the games";
  EXPECT_LT(ratingOf(next->ratings, a), 0);
  EXPECT_TRUE(next->failure.empty()) << next->failure;
}

// The page says what its fit covers, or that none is made yet.
TEST_F(LeagueFitTest, TheFitPageSaysWhatItCovers) {
  play({{a, 1}, {b, 2}});
  const auto none = leaguePage(*league, "/fit", nullptr);
  ASSERT_TRUE(none);
  EXPECT_NE(none->body.find("The fit of the 1 recorded games is being made"), std::string::npos) << none->body;

  LeagueFit fit;
  fit.update(*league);
  play({{b, 1}, {a, 2}});
  const auto page = leaguePage(*league, "/fit", &fit.fitted());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Fitted to the 1 games recorded by "), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("(1 more since"), std::string::npos) << page->body;
  char shown[32];
  std::snprintf(shown, sizeof shown, "<td class=\"fit\">%.1f</td>", ratingOf(fit.fitted().ratings, a));
  EXPECT_NE(page->body.find(shown), std::string::npos) << shown << " in " << page->body;
}

}  // namespace
}  // namespace arena::ladder
