// The fast mode's tournament: players that find no room, games played alike on any number of
// threads, and the table summed up from the outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "arena/tournament/seating.h"
#include "arena/tournament/tournament.h"
#include "arena/tournament/tournament_table.h"

namespace arena {
namespace {

// Each world is short of room for its own reason. The error must begin by naming the player that
// did not fit and must go on to say what is wrong with the world.
TEST(Seating, APlayerWithNoRoomIsNamedWithTheReason) {
  struct Case {
    const char* name;
    double side;
    int rain;
    std::size_t maxClouds;
    std::string message;  // what the error begins with, then what it says of the world
    std::string why;
  };
  // In the first case 30 rain clouds and a bound of 31 leave one free cloud: zephy takes it, so
  // the second seat is refused. In the crowded world the expected start names no player, since
  // which one fails first is left open.
  const std::vector<Case> cases = {
      {"the world is full", 1000, 30, 31, "cannot place idle-1 (player 2 of 3)", "already holds its 31 clouds"},
      {"the world is smaller than a thunderstorm", 10, 0, 100, "cannot place zephy (player 1 of 3)", "too small"},
      {"the world is crowded", 400, 200, 10000, "cannot place ", "too small or too crowded"},
  };
  const std::vector<Seat> seats = {
      {"zephy", Controller::Zephy}, {"idle-1", Controller::Idle}, {"chaser-2", Controller::Chaser}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameSettings settings;
    settings.width = settings.height = c.side;
    settings.rainClouds = c.rain;
    settings.maxClouds = c.maxClouds;
    Game game(settings);
    try {
      seatPlayers(game, seats);
      // Reached only when seatPlayers returns normally; without it a missing exception would let
      // the case pass unnoticed.
      ADD_FAILURE() << "every player was placed";
    } catch (const NoRoom& error) {
      const std::string what = error.what();
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for a prefix.
      EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
      EXPECT_NE(what.find(c.why), std::string::npos) << what;
    }
  }
}

TEST(Seating, OpponentsAreNamedAfterTheirStrategyAndPlace) {
  // The number is the place in the whole list, counted from 1, not a count per strategy: the
  // second chaser stands third and is called chaser-3.
  const std::vector<Seat> seats = opponentSeats({Controller::Idle, Controller::Chaser, Controller::Chaser});
  ASSERT_EQ(seats.size(), 3u);
  EXPECT_EQ(seats[0].name, "idle-1");
  EXPECT_EQ(seats[2].name, "chaser-3");
  EXPECT_EQ(seats[2].controller, Controller::Chaser);
  Game game{GameSettings{}};
  seatPlayers(game, seats);
  EXPECT_EQ(game.players().size(), 3u);
}

// Three opponents and the contestant make four players a game. The seed is fixed, so two calls
// that differ only in threads must describe the same games.
TournamentSettings shortTournament(int games, int threads) {
  TournamentSettings t;
  t.game.seed = 5;
  t.opponents = {Controller::Chaser, Controller::Zephy, Controller::Drifter};
  t.games = games;
  t.decisions = 5;
  t.threads = threads;
  return t;
}

TEST(Tournament, APlayerWithNoRoomEndsItNamingTheFirstGame) {
  TournamentSettings t = shortTournament(6, 3);
  // The world is too small in all six games, so whichever of the three threads fails first, the
  // error has to name game 1 with its seed 5.
  t.game.width = t.game.height = 10;
  int told = 0;
  try {
    runTournament(t, [&](int, const PlayedGame&) { ++told; });
    ADD_FAILURE() << "the tournament ran";
  } catch (const NoRoom& error) {
    EXPECT_EQ(std::string(error.what()).rfind("game 1 of 6 (seed 5): cannot place zephy (player 1 of 4)", 0), 0u)
        << error.what();
  }
  // A game that could not be seated has no outcomes to hand over, so the callback must not have
  // run at all.
  EXPECT_EQ(told, 0);
}

// The mass ratios are compared exactly, without a tolerance: the same seed must give the same bits
// on whatever thread the game ran.
bool sameOutcome(const Outcome& a, const Outcome& b) {
  return a.controller == b.controller && a.contestant == b.contestant && a.survived == b.survived &&
         a.massRatio == b.massRatio && a.place == b.place;
}

TEST(Tournament, GamesAreTheSameOnAnyNumberOfThreadsAndToldOnce) {
  const auto oneThread = runTournament(shortTournament(5, 1));
  std::map<int, int> told;
  const auto threeThreads = runTournament(shortTournament(5, 3), [&](int game, const PlayedGame& played) {
    // The map is changed without a lock, so this counts on the calls coming one at a time.
    ++told[game];
    // The results JSON and the outcomes are the same standings; only player 0 is the contestant.
    const nlohmann::json& players = played.results["players"];
    // A failed ASSERT leaves only this lambda, not the test; it keeps the loop below from indexing
    // past the shorter list.
    ASSERT_EQ(players.size(), played.outcomes.size());
    for (std::size_t i = 0; i < players.size(); ++i) {
      EXPECT_EQ(players[i]["place"], played.outcomes[i].place);
      EXPECT_EQ(players[i]["contestant"], players[i]["id"] == 0);
      EXPECT_EQ(players[i]["contestant"], played.outcomes[i].contestant);
    }
    // Game g is played with the base seed plus g, so 5 to 9 here. The callback counts games from
    // 0, while the error text counts them from 1.
    EXPECT_EQ(played.results["seed"], 5u + static_cast<unsigned>(game));
  });
  ASSERT_EQ(oneThread.size(), 5u);
  ASSERT_EQ(threeThreads.size(), 5u);
  // Outcomes are stored by game number, not in the order the games finished, so the same index
  // means the same game in both runs.
  for (std::size_t g = 0; g < oneThread.size(); ++g) {
    ASSERT_EQ(oneThread[g].size(), 4u);
    EXPECT_TRUE(std::equal(oneThread[g].begin(), oneThread[g].end(), threeThreads[g].begin(), sameOutcome)) << g;
  }
  // Comparing whole maps catches a game told twice (a count of 2), one never told (no entry) and a
  // number out of range.
  EXPECT_EQ(told, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
}

// Hand-made games: the contestant, a built-in zephy and two chasers.
Outcome chaser(int place, double ratio) { return {Controller::Chaser, false, ratio > 0, ratio, place}; }
// Survival follows from the ratio: 0 stands for a player that was absorbed. This one and builtIn
// share a controller and differ only in the contestant flag, which alone must keep their rows
// apart.
Outcome contestant(int place, double ratio) { return {Controller::Zephy, true, ratio > 0, ratio, place}; }
Outcome builtIn(int place, double ratio) { return {Controller::Zephy, false, ratio > 0, ratio, place}; }

const std::vector<std::vector<Outcome>> kGames = {
    {chaser(1, 1.5), builtIn(2, 0.5), contestant(3, 0), chaser(4, 0)},
    {contestant(1, 2.0), chaser(2, 1.0), chaser(3, 0), builtIn(4, 0)},
    // Listed out of place order: the places count, not the order.
    {contestant(2, 0.8), chaser(1, 1.2), chaser(4, 0), builtIn(3, 0)},
};

// The reference points into the given table, which must outlive it. A missing name throws, so the
// test fails with that name instead of reading past the end.
const StrategyRow& rowNamed(const TournamentTable& table, const std::string& name) {
  const auto row =
      std::find_if(table.rows.begin(), table.rows.end(), [&](const StrategyRow& r) { return r.strategy == name; });
  if (row == table.rows.end()) throw std::runtime_error("no row " + name);
  return *row;
}

TEST(TournamentTable, OneRowPerStrategyWithTheContestantApart) {
  const TournamentTable table = summarize(kGames);
  struct Expected {
    const char* strategy;
    int games, entries, wins, survived;
    double meanPlace, medianMassRatio;
  };
  // The chasers' six places are 1, 4, 2, 3, 1 and 4, which sum to 15. Their ratios in order are 0,
  // 0, 0, 1.0, 1.2 and 1.5, so the median is halfway between 0 and 1.0. The contestant's places 3,
  // 1 and 2 average 2.
  const std::vector<Expected> rows = {
      {"chaser", 3, 6, 2, 3, 15.0 / 6, 0.5},
      {"zephy (contestant)", 3, 3, 1, 2, 2, 0.8},
      {"zephy (built-in)", 3, 3, 0, 1, 3, 0},
  };
  ASSERT_EQ(table.rows.size(), rows.size());
  EXPECT_EQ(table.games, 3);
  EXPECT_EQ(table.ratedGames, 3);
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.strategy);
    const StrategyRow& r = rowNamed(table, e.strategy);
    EXPECT_EQ(r.games, e.games);
    EXPECT_EQ(r.entries, e.entries);
    EXPECT_EQ(r.wins, e.wins);
    EXPECT_EQ(r.survived, e.survived);
    EXPECT_DOUBLE_EQ(r.place.mean, e.meanPlace);
    EXPECT_DOUBLE_EQ(r.medianMassRatio, e.medianMassRatio);
  }
  // The rating is the fit to the three finishing orders, items in the order first met.
  const std::vector<double> ratings =
      eloScale(plackettLuce({{0, 1, 2, 0}, {2, 0, 0, 1}, {0, 2, 1, 0}}, 3, kRatingPriorGames));
  // Item 0 is the chaser, 1 the built-in zephy and 2 the contestant. Both chasers of a game are
  // the same item, so it appears twice in each order; the third game is sorted by place first,
  // giving 0, 2, 1, 0.
  EXPECT_NEAR(rowNamed(table, "chaser").rating, ratings[0], 1e-9);
  EXPECT_NEAR(rowNamed(table, "zephy (built-in)").rating, ratings[1], 1e-9);
  EXPECT_NEAR(rowNamed(table, "zephy (contestant)").rating, ratings[2], 1e-9);
  for (std::size_t i = 1; i < table.rows.size(); ++i) EXPECT_GT(table.rows[i - 1].rating, table.rows[i].rating) << i;
}

// Two programs that both lose by default share the last place in every game, whichever
// seat they had: the table ranks them alike.
TEST(TournamentTable, ProgramsThatForfeitTogetherStandAlike) {
  // All three programs have the same controller and flag; the label is what gives each its own
  // row, named like "quits (program)".
  const auto program = [](const char* label, int place, double ratio) {
    return Outcome{Controller::Network, true, ratio > 0, ratio, place, label};
  };
  std::vector<std::vector<Outcome>> games;
  for (int g = 0; g < 6; ++g) {
    // "quits" is listed before "slow" in games 1, 2, 4 and 5, and after it in 0 and 3. If ties
    // were broken by listing order, its rating would come out higher.
    const bool fastFirst = g % 3 != 0;  // the seats favour one of them
    games.push_back({chaser(1, 1.4), program("steady", 2, 0.9), program(fastFirst ? "quits" : "slow", 3, 0),
                     program(fastFirst ? "slow" : "quits", 3, 0)});
  }
  const TournamentTable table = summarize(games);
  const StrategyRow& quits = rowNamed(table, "quits (program)");
  const StrategyRow& slow = rowNamed(table, "slow (program)");
  EXPECT_DOUBLE_EQ(quits.place.mean, 3);
  EXPECT_DOUBLE_EQ(slow.place.mean, 3);
  EXPECT_NEAR(quits.rating, slow.rating, 1e-9);
  EXPECT_GT(rowNamed(table, "steady (program)").rating, slow.rating + 100);
}

TEST(TournamentTable, WithoutGamesOfTwoThereIsNoRating) {
  // A game with one player ranks nobody against anybody, so it counts for wins and the median,
  // (1.5 + 0.5) / 2, but not for the rating.
  const TournamentTable alone = summarize({{contestant(1, 1.5)}, {contestant(1, 0.5)}});
  ASSERT_EQ(alone.rows.size(), 1u);
  EXPECT_EQ(alone.ratedGames, 0);
  EXPECT_TRUE(std::isnan(alone.rows[0].rating));
  EXPECT_EQ(alone.rows[0].wins, 2);
  EXPECT_DOUBLE_EQ(alone.rows[0].medianMassRatio, 1.0);
  // A json value holding NaN is still a number and turns into null only when dumped, so this
  // equality needs tableJson to store the null itself.
  EXPECT_EQ(tableJson(alone)["rows"][0]["rating"], nullptr);
}

TEST(TournamentTable, TextSaysWhatItsColumnsAre) {
  const TournamentTable table = summarize(kGames);
  const std::string text = tableText(table);
  for (const char* words : {"strategy", "games", "entries", "wins", "survived", "mean place", "95% interval",
                            "median final mass / start", "rating", "Plackett-Luce", "MM algorithm", "Hunter 2004",
                            "mean at 0", "virtual win", "1.96 s/sqrt(n)", "zephy (built-in): "}) {
    EXPECT_NE(text.find(words), std::string::npos) << words;
  }
  // Rows in the table's order, best first, each with its numbers.
  std::size_t at = 0;
  for (const StrategyRow& r : table.rows) {
    // The newline ties the name to the start of a line, and searching on from the last row found
    // makes rows in the wrong order fail.
    const std::size_t row = text.find("\n" + r.strategy + " ", at);
    ASSERT_NE(row, std::string::npos) << r.strategy;
    at = row + 1;
  }
  // This pins the column widths as well as the numbers: 2 of 3 survived is 66.7%.
  EXPECT_NE(text.find("\nzephy (contestant)      3        3      1     66.7%       2.00"), std::string::npos) << text;
}

TEST(TournamentTable, JsonHoldsTheRowsAndHowTheyWereRated) {
  const TournamentTable table = summarize(kGames);
  const nlohmann::json json = tableJson(table);
  ASSERT_EQ(json["rows"].size(), 3u);
  const nlohmann::json& first = json["rows"][0];
  EXPECT_EQ(first["strategy"], table.rows[0].strategy);
  EXPECT_EQ(first["wins"], table.rows[0].wins);
  EXPECT_DOUBLE_EQ(first["rating"].get<double>(), table.rows[0].rating);
  EXPECT_DOUBLE_EQ(first["mean_place_95"][0].get<double>(), table.rows[0].place.low);
  double sum = 0;
  for (const nlohmann::json& row : json["rows"]) sum += row["rating"].get<double>();
  // The ratings are centred on 0 over the rows, each strategy counting once however many entries
  // it had.
  EXPECT_NEAR(sum, 0, 1e-9);
  EXPECT_NE(json["rating"]["method"].get<std::string>().find("Hunter 2004"), std::string::npos);
  EXPECT_EQ(json["rated_games"], 3);
}

}  // namespace
}  // namespace arena
