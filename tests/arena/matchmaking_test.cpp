#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arena/ladder/matchmaking.h"
#include "tests/support/simulated_league.h"

namespace arena::ladder {
namespace {

std::vector<int> remembering(const std::vector<Candidate>& free, const std::vector<int>& busy, std::size_t seats,
                             const Meetings& meetings) {
  return pickGame(free, busy, seats, meetings);
}

// Nine entries 1200 to 1800 strong, the strongest two built-in opponents.
simulated::LeagueSetup nineEntries(std::size_t seats, std::size_t atOnce, std::uint64_t seed) {
  simulated::LeagueSetup setup;
  for (int i = 0; i < 9; ++i) {
    setup.strengths.push_back(1200 + 75.0 * i);
    setup.programs.push_back(i < 7);
  }
  setup.seats = seats;
  setup.atOnce = atOnce;
  setup.games = 1000;
  setup.seed = seed;
  return setup;
}

// A meetings record in which every pair of these entries met `gamesAgo` games before now.
Meetings allMet(const std::vector<int>& ids, long started, long gamesAgo) {
  Meetings meetings;
  meetings.started = started;
  for (const int a : ids) {
    for (const int b : ids) {
      if (a < b) meetings.lastMet[{a, b}] = started - gamesAgo;
    }
  }
  return meetings;
}

TEST(Matchmaking, OneGameAtATimeEveryPairMeetsWithinTheBound) {
  const struct {
    std::size_t seats;
    std::uint64_t seed;
  } cases[] = {{2, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seats << " seats, seed " << c.seed);
    const simulated::LeagueSetup setup = nineEntries(c.seats, 1, c.seed);
    const simulated::LeagueRun run = simulated::playLeague(setup, remembering);
    ASSERT_EQ(run.games.size(), 1000u);
    EXPECT_LE(simulated::longestWait(run.games, setup.programs), meetingBound(9, c.seats));
  }
}

// Entries busy in other games cannot meet, so the bound is not held; but no group is left to
// play among itself: every pair keeps meeting, where the old rule split the league for good.
TEST(Matchmaking, SeveralGamesAtOnceEveryPairKeepsMeeting) {
  const struct {
    std::size_t seats;
    std::size_t atOnce;
  } cases[] = {{2, 2}, {2, 4}, {3, 2}, {4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seats << " seats, " << c.atOnce << " at once");
    const simulated::LeagueSetup setup = nineEntries(c.seats, c.atOnce, 7);
    const simulated::LeagueRun run = simulated::playLeague(setup, remembering);
    ASSERT_EQ(run.games.size(), 1000u);
    EXPECT_LE(simulated::longestWait(run.games, setup.programs), 4 * meetingBound(9, c.seats));
    EXPECT_TRUE(std::any_of(run.games.begin(), run.games.end(), [](const simulated::StartedGame& g) {
      return g.alongside > 1;
    })) << "the league never played two games at once";
  }
}

TEST(Matchmaking, TheLeastSureEntryPlaysMostAndIsSeatedFirst) {
  const simulated::LeagueRun run = simulated::playLeague(nineEntries(2, 1, 11), remembering);
  const long withLeastSure = std::count_if(run.games.begin(), run.games.end(), [](const simulated::StartedGame& g) {
    return std::find(g.seated.begin(), g.seated.end(), g.leastSure) != g.seated.end();
  });
  // Two seats of nine: an even share would be 2/9 of the games.
  EXPECT_GT(withLeastSure, 1000 * 2 / 9 * 3 / 2);

  // Every pair met a game ago: none is due, so the least sure takes the first seat, the one
  // closest to it the other.
  const std::vector<Candidate> table = {
      {1, 1500, 60, 40}, {2, 1800, 50, 50}, {3, 1620, 300, 2}, {4, 1200, 80, 30}, {5, 1650, 90, 20}};
  const Meetings recent = allMet({1, 2, 3, 4, 5}, 100, 1);
  EXPECT_EQ(pickGame(table, {}, 2, recent), (std::vector<int>{3, 5}));
  // The same table in another order gives the same game.
  std::vector<Candidate> reversed(table.rbegin(), table.rend());
  EXPECT_EQ(pickGame(reversed, {}, 2, recent), (std::vector<int>{3, 5}));
}

TEST(Matchmaking, APairAboutToPassTheBoundSeedsTheGame) {
  const std::vector<Candidate> table = {
      {1, 1500, 60, 40}, {2, 1800, 50, 50}, {3, 1620, 300, 2}, {4, 1200, 80, 30}, {5, 1650, 90, 20}};
  const long bound = meetingBound(5, 2);
  const struct {
    long gamesAgo;  // since 2 and 4 last met; every other pair met a game ago
    std::vector<int> game;
  } cases[] = {
      {2, {3, 5}},          // not due: the least sure and the closest to it
      {bound - 1, {3, 5}},  // met in the next game after this one, it would still be in time
      {bound, {2, 4}},      // one more game elsewhere would carry it past the bound
      {bound + 5, {2, 4}},  // past it already
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gamesAgo);
    Meetings meetings = allMet({1, 2, 3, 4, 5}, 100, 1);
    meetings.lastMet[{2, 4}] = 100 - c.gamesAgo;
    EXPECT_EQ(pickGame(table, {}, 2, meetings), c.game);
  }
}

TEST(Matchmaking, WhoMayPlay) {
  const Meetings none;
  const Candidate builtInA{1, 1500, 350, 0, false};
  const Candidate builtInB{3, 1450, 300, 0, false};
  // Built-in opponents alone make no game: they are there to measure the programs against.
  EXPECT_TRUE(pickGame({builtInA, builtInB}, {}, 2, none).empty());
  EXPECT_EQ(pickGame({builtInA, {5, 1500, 200, 5}, builtInB}, {}, 2, none), (std::vector<int>{1, 5}));
  EXPECT_TRUE(pickGame({builtInA}, {3}, 2, none).empty());
  EXPECT_TRUE(pickGame({}, {}, 4, none).empty());
  EXPECT_TRUE(pickGame({builtInA, builtInB}, {}, 1, none).empty());
  // A free entry overdue to meet a busy one waits for it instead of playing elsewhere.
  Meetings meetings = allMet({1, 2, 3, 4}, 100, 1);
  meetings.lastMet[{3, 4}] = 100 - meetingBound(4, 2);
  EXPECT_EQ(pickGame({builtInA, {2, 1500, 200, 5}, builtInB}, {4}, 2, meetings), (std::vector<int>{1, 2}));
}

TEST(Matchmaking, AnEntryThatJoinsLateWaitsFromItsJoining) {
  Meetings meetings;
  meetings.record({1, 2});
  meetings.record({1, 2});
  meetings.join(3);
  meetings.record({1, 2});
  EXPECT_EQ(meetings.started, 3);
  EXPECT_EQ(meetings.lastMeeting(2, 1), 2);
  EXPECT_EQ(meetings.lastMeeting(1, 3), 1);  // as if met just before it joined, at game 2
  meetings.record({3, 1});
  EXPECT_EQ(meetings.lastMeeting(1, 3), 3);
  EXPECT_EQ(meetings.lastMeeting(2, 4), -1);  // there from the start, never met
}

}  // namespace
}  // namespace arena::ladder
