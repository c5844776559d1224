#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/ladder/glicko.h"
#include "arena/ladder/weng_lin.h"
#include "arena/ladder/ladder_store.h"
#include "arena/ladder/league.h"
#include "arena/ladder/matchmaking.h"
#include "arena/ladder/stored_replay.h"
#include "arena/league_web/league_pages.h"
#include "arena/viewer/packed.h"

namespace arena::ladder {
namespace {

// Glickman's worked example ("Example of the Glicko-2 system"): a player rated 1500 (RD 200,
// volatility 0.06) beats a 1400 (RD 30) and loses to a 1550 (RD 100) and a 1700 (RD 300);
// with tau 0.5 the paper's steps give 1464.06, RD 151.52, volatility 0.05999.
TEST(Glicko, TheWorkedExampleOfItsPaper) {
  const Rating after =
      updated({1500, 200, 0.06}, {{{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}});
  EXPECT_NEAR(after.rating, 1464.06, 0.01);
  EXPECT_NEAR(after.deviation, 151.52, 0.01);
  EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

TEST(Glicko, APeriodWithoutGamesOnlyWidensTheDeviation) {
  // phi* = sqrt(phi^2 + sigma^2) on Glicko-2's scale: sqrt(200^2 + (0.06 * 173.7178)^2).
  const Rating after = updated({1500, 200, 0.06}, {});
  EXPECT_DOUBLE_EQ(after.rating, 1500);
  EXPECT_NEAR(after.deviation, 200.2714, 0.0001);
  EXPECT_DOUBLE_EQ(after.volatility, 0.06);
}

// A game of three newcomers placed 1, 2, 3: each meets the other two, so the winner has
// two wins, the middle one a win and a loss, the last two losses. By symmetry the middle
// one stays at 1500 and the other two move by the same amount either way.
TEST(Glicko, AGameIsEveryPairsResult) {
  const Rating fresh;
  const std::vector<Rating> after = afterGame({fresh, fresh, fresh}, {1, 2, 3});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_GT(after[0].rating, 1500);
  EXPECT_NEAR(after[1].rating, 1500, 1e-9);
  EXPECT_LT(after[2].rating, 1500);
  EXPECT_NEAR(after[0].rating - 1500, 1500 - after[2].rating, 1e-9);
  for (const Rating& r : after) EXPECT_LT(r.deviation, fresh.deviation);
  // The same as the pairs fed in by hand.
  const Rating winner = updated(fresh, {{fresh, 1}, {fresh, 1}});
  EXPECT_DOUBLE_EQ(after[0].rating, winner.rating);
  // A shared place is a draw: two players tied stay where they were.
  const std::vector<Rating> tied = afterGame({fresh, fresh}, {1, 1});
  EXPECT_NEAR(tied[0].rating, 1500, 1e-9);
  EXPECT_NEAR(tied[1].rating, 1500, 1e-9);
}

TEST(Matchmaking, TheLeastSureMeetTheClosest) {
  const std::vector<Candidate> table = {
      {1, 1500, 60, 40},  // sure and average
      {2, 1800, 50, 50},  // sure and strong
      {3, 1620, 300, 2},  // a newcomer that did well: the least sure
      {4, 1200, 80, 30},  // sure and weak
      {5, 1650, 90, 20},  // close to the newcomer
  };
  // A league's first game: no pair has waited long enough to be due.
  const Meetings none;
  const struct {
    std::size_t seats;
    std::vector<int> game;
  } cases[] = {
      // 5 is 30 away; 1 is 120 away but the newcomer's uncertainty makes both close; 2
      // (180 away) before 4 (420 away).
      {5, {3, 5, 1, 2, 4}},
      {9, {3, 5, 1, 2, 4}},  // never more than there are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seats);
    EXPECT_EQ(pickGame(table, {}, c.seats, none), c.game);
  }
  EXPECT_TRUE(pickGame({}, {}, 4, none).empty());
  // Equally unsure: the one with fewer games first, then the lower id.
  EXPECT_EQ(pickGame({{7, 1500, 350, 3}, {8, 1500, 350, 1}, {6, 1500, 350, 1}}, {}, 3, none),
            (std::vector<int>{6, 8, 7}));
  // No program, no game.
  EXPECT_TRUE(pickGame({{1, 1500, 350, 0, false}, {3, 1450, 300, 0, false}}, {}, 2, none).empty());
}

class LadderStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("ladder-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(LadderStoreTest, ANewLeagueIsMigratedToTheNewestSchemaAndStaysSo) {
  {
    LadderStore store(file("league.db"));
    EXPECT_EQ(store.schemaVersion(), LadderStore::newestSchema());
    store.addEntry("zephy", true, "build/driver/zephy");
  }
  LadderStore again(file("league.db"));
  EXPECT_EQ(again.schemaVersion(), LadderStore::newestSchema());
  ASSERT_EQ(again.entries().size(), 1u);
  EXPECT_EQ(again.integrityCheck(), "ok");
}

// A league of the first schema (no pause reasons, no outputs) is brought up to date with its
// entries and games, which go on as before.
TEST_F(LadderStoreTest, ALeagueOfTheFirstSchemaIsMigratedWithItsGames) {
  {
    LadderStore store(file("league.db"));
    const int bot = store.addEntry("bot", true, "./bot");
    const int pilot = store.addEntry("pilot", false, "pilot");
    // Kept as leagues of the first schema kept replays: the page's packing.
    store.recordGame(
        {1, "{}", packForPage("a replay"), {{pilot, 1, 60, "", {}, {}}, {bot, 2, 0, "never joined", {}, {}}}});
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file("league.db").c_str(), &db), SQLITE_OK);
  for (const char* step : {"DROP INDEX kept_replays", "ALTER TABLE games DROP COLUMN replay_bytes",
                           "DROP TABLE outputs", "ALTER TABLE entries DROP COLUMN paused_why",
                           "ALTER TABLE entries DROP COLUMN streak_from", "PRAGMA user_version = 1"}) {
    EXPECT_EQ(sqlite3_exec(db, step, nullptr, nullptr, nullptr), SQLITE_OK) << step << ": " << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  LadderStore store(file("league.db"));
  EXPECT_EQ(store.schemaVersion(), LadderStore::newestSchema());
  ASSERT_EQ(store.games(), 1);
  const int bot = store.entry("bot")->id;
  EXPECT_EQ(store.forfeitsInARow(bot), 1);
  store.setState("bot", EntryState::Paused, "by the league");
  EXPECT_EQ(store.entry("bot")->pausedWhy, "by the league");
  EXPECT_EQ(unpackStoredReplay(store.game(1)->replay), "a replay");
  EXPECT_EQ(store.keptReplays().bytes, packForPage("a replay").size());
  EXPECT_EQ(store.integrityCheck(), "ok");
}

TEST_F(LadderStoreTest, RefusesOtherDatabasesAndNewerLeagues) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file("other.db").c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "CREATE TABLE notes(text TEXT)", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_THROW(LadderStore(file("other.db")), std::runtime_error);

  { LadderStore store(file("newer.db")); }
  sqlite3* newer = nullptr;
  ASSERT_EQ(sqlite3_open(file("newer.db").c_str(), &newer), SQLITE_OK);
  const std::string bump = "PRAGMA user_version = " + std::to_string(LadderStore::newestSchema() + 1);
  sqlite3_exec(newer, bump.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(newer);
  EXPECT_THROW(LadderStore(file("newer.db")), std::runtime_error);
}

TEST_F(LadderStoreTest, EntriesTheirStatesAndAncestry) {
  LadderStore store(file("league.db"));
  const int first = store.addEntry("bot-1", true, "./bot --v1");
  store.addEntry("pilot", false, "pilot");
  const int second = store.addEntry("bot-2", true, "./bot --v2", first);
  EXPECT_THROW(store.addEntry("pilot", false, "pilot"), std::invalid_argument);
  store.setState("bot-1", EntryState::Retired);
  store.setState("pilot", EntryState::Paused);
  EXPECT_THROW(store.setState("nobody", EntryState::Paused), std::invalid_argument);
  const auto bot2 = store.entry("bot-2");
  ASSERT_TRUE(bot2);
  EXPECT_EQ(bot2->id, second);
  EXPECT_EQ(bot2->parent, first);
  EXPECT_EQ(store.entry("bot-1")->state, EntryState::Retired);
  EXPECT_EQ(store.entry("pilot")->state, EntryState::Paused);
  EXPECT_FALSE(store.entry("pilot")->program);
}

TEST_F(LadderStoreTest, AGameCountsOnceWithItsRatings) {
  LadderStore store(file("league.db"));
  const int a = store.addEntry("a", false, "pilot"), b = store.addEntry("b", false, "chaser");
  const Rating fresh;
  const std::vector<Rating> after = afterGame({fresh, fresh}, {1, 2});
  GameRecord game{
      7, R"({"players":[]})", "packed replay", {{a, 1, 60, "", fresh, after[0]}, {b, 2, 0, "", fresh, after[1]}}};
  const int id = store.recordGame(game);
  // Reported again (a worker's result that came twice, a game played again): still one.
  EXPECT_EQ(store.recordGame(game), id);
  EXPECT_EQ(store.games(), 1);
  EXPECT_EQ(store.nextSeed(), 8u);
  const auto winner = store.entry("a");
  EXPECT_EQ(winner->games, 1);
  EXPECT_DOUBLE_EQ(winner->rating.rating, after[0].rating);
  EXPECT_DOUBLE_EQ(store.entry("b")->rating.deviation, after[1].deviation);
  EXPECT_EQ(store.integrityCheck(), "ok");
}

// An entry's games, wins and mean place follow every game recorded, by this connection or
// by another (the league records, its pages read), each counted once, ties included.
TEST_F(LadderStoreTest, EntriesCountEveryGameRecordedWhereverItWasRecorded) {
  LadderStore league(file("league.db"));
  LadderStore pages(file("league.db"));
  const int a = league.addEntry("a", false, "pilot"), b = league.addEntry("b", false, "chaser");
  const auto play = [&](LadderStore& by, std::uint64_t seed, int placeOfA, int placeOfB) {
    by.recordGame({seed, "{}", "", {{a, placeOfA, 1, "", {}, {}}, {b, placeOfB, 1, "", {}, {}}}});
  };
  const struct {
    const char* step;
    std::uint64_t seed;
    bool byPages;
    int placeOfA, placeOfB;
    int gamesOfA, winsOfA, winsOfB;
    double meanPlaceOfA;
  } steps[] = {
      {"a first game", 1, false, 1, 2, 1, 1, 0, 1},
      {"one more", 2, false, 2, 1, 2, 1, 1, 1.5},
      {"one recorded by the reader itself", 3, true, 1, 2, 3, 2, 1, 4.0 / 3},
      {"a shared first place", 4, false, 1, 1, 4, 3, 2, 5.0 / 4},
      {"a seed recorded already counts once", 4, false, 2, 1, 4, 3, 2, 5.0 / 4},
  };
  EXPECT_EQ(pages.entries().front().games, 0);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    play(step.byPages ? pages : league, step.seed, step.placeOfA, step.placeOfB);
    const std::vector<Entry> seen = pages.entries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].games, step.gamesOfA);
    EXPECT_EQ(seen[1].games, step.gamesOfA);
    EXPECT_EQ(seen[0].wins, step.winsOfA);
    EXPECT_EQ(seen[1].wins, step.winsOfB);
    EXPECT_DOUBLE_EQ(seen[0].meanPlace, step.meanPlaceOfA);
  }
  EXPECT_EQ(league.entry("b")->games, 4) << "and the writer's own count";
}

TEST_F(LadderStoreTest, AGameOfAnUnknownEntryLeavesNothingBehind) {
  LadderStore store(file("league.db"));
  const int a = store.addEntry("a", false, "pilot");
  const Rating fresh;
  GameRecord game{3, "{}", "", {{a, 1, 50, "", fresh, {1600, 300, 0.06}}, {999, 2, 0, "", fresh, fresh}}};
  EXPECT_THROW(store.recordGame(game), std::runtime_error);
  EXPECT_EQ(store.games(), 0);
  EXPECT_DOUBLE_EQ(store.entry("a")->rating.rating, 1500);
}

// A game's line of the games file, read back into the league's entries: a program by its
// label, a built-in opponent by its kind; a player of no entry is refused.
TEST(League, AGameLineIsReadIntoItsEntries) {
  Entry zephy{1, "zephy", true, "build/driver/zephy", {}, EntryState::Active, {1600, 100, 0.06}};
  Entry pilot{2, "pilot", false, "pilot", {}, EntryState::Active, {1500, 300, 0.06}};
  Entry crash{3, "crash", true, "./crash", {}, EntryState::Active, {1400, 200, 0.06}};
  const nlohmann::json line = nlohmann::json::parse(R"json({"seed": 9, "players": [
      {"kind": "pilot", "name": "pilot-1", "place": 1, "final_mass": 70.5},
      {"kind": "network", "name": "zephy", "program": "zephy", "place": 2, "final_mass": 20},
      {"kind": "network", "name": "crash", "program": "crash", "place": 3, "final_mass": 0,
       "forfeit": "never joined (exited with status 3)"}]})json");
  const GameRecord record = recordOf(line, {zephy, pilot, crash});
  EXPECT_EQ(record.seed, 9u);
  ASSERT_EQ(record.placed.size(), 3u);
  EXPECT_EQ(record.placed[0].entry, 2);
  EXPECT_EQ(record.placed[1].entry, 1);
  EXPECT_EQ(record.placed[2].forfeit, "never joined (exited with status 3)");
  const std::vector<Rating> after = afterGameBradleyTerry({pilot.rating, zephy.rating, crash.rating}, {1, 2, 3});
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_DOUBLE_EQ(record.placed[i].after.rating, after[i].rating);
  EXPECT_DOUBLE_EQ(record.placed[1].before.rating, 1600);

  EXPECT_THROW(recordOf(line, {zephy, pilot}), std::runtime_error);  // crash is no entry of this game
  const nlohmann::json twice =
      nlohmann::json::parse(R"({"seed": 9, "players": [{"kind": "pilot", "place": 1}, {"kind": "pilot", "place": 2}]})");
  EXPECT_THROW(recordOf(twice, {pilot, zephy}), std::runtime_error);

  // The game's own arguments: the built-in opponents as --bots, the programs by label.
  const std::vector<std::string> args = gameArguments({zephy, pilot, crash}, 9, LeagueOptions{}, "/tmp/g");
  const std::string joined = [&args] {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
  }();
  EXPECT_NE(joined.find("--games 1 --seed 9 "), std::string::npos) << joined;
  EXPECT_NE(joined.find("--bots pilot --player zephy=build/driver/zephy --player crash=./crash"), std::string::npos)
      << joined;
  // The programs' output is kept beside the game's other files, where programLog finds it.
  EXPECT_NE(joined.find("--player-logs /tmp/g --league-game"), std::string::npos) << joined;
  EXPECT_EQ(programLog("/tmp/g", 9, 1, "crash"), "/tmp/g/seed-9-2-crash.log");
}

// An entry that keeps losing by default: its forfeits in a row end with a game it plays out,
// and count afresh once it is resumed; the league's reason for pausing it stays with it while
// it is paused. What each program printed is kept for its newest games only.
TEST_F(LadderStoreTest, ForfeitsInARowAndTheOutputsKept) {
  LadderStore store(file("league.db"));
  const int bot = store.addEntry("bot", true, "./bot");
  const int pilot = store.addEntry("pilot", false, "pilot");
  std::uint64_t seed = 0;
  const auto play = [&](bool forfeit) {
    ++seed;
    GameRecord game{seed, "{}", "", {{pilot, 1, 60, "", {}, {}}, {bot, 2, 0, forfeit ? "never joined" : "", {}, {}}}};
    game.outputs = {{bot, "game " + std::to_string(seed), 0}};
    store.recordGame(game);
    return store.forfeitsInARow(bot);
  };
  EXPECT_EQ(play(true), 1);
  EXPECT_EQ(play(true), 2);
  EXPECT_EQ(play(false), 0);
  EXPECT_EQ(play(true), 1);
  EXPECT_EQ(play(true), 2);
  store.setState("bot", EntryState::Paused, "lost 2 games in a row by default");
  EXPECT_EQ(store.entry("bot")->pausedWhy, "lost 2 games in a row by default");
  store.setState("bot", EntryState::Active);
  EXPECT_EQ(store.entry("bot")->pausedWhy, "");
  EXPECT_EQ(store.forfeitsInARow(bot), 0);
  EXPECT_EQ(play(true), 1);

  while (seed < kOutputsKept + 5) play(false);
  const std::vector<ProgramOutput> kept = store.outputsOfEntry(bot, 100);
  ASSERT_EQ(kept.size(), kOutputsKept);
  EXPECT_EQ(kept.front().text, "game " + std::to_string(seed));  // the newest first
  EXPECT_EQ(kept.back().game, static_cast<int>(seed - kOutputsKept + 1));
  EXPECT_TRUE(store.outputsOf(1).empty());
  ASSERT_EQ(store.outputsOf(static_cast<int>(seed)).size(), 1u);
}

// The league writes game after game and never closes its file while it plays: the log must
// be folded into the file as it goes, or it grows with every game for as long as the league
// runs.
TEST_F(LadderStoreTest, TheLogIsFoldedInAsGamesAreRecorded) {
  LadderStore store(file("league.db"));
  const int bot = store.addEntry("bot", true, "./bot");
  const int pilot = store.addEntry("pilot", false, "pilot");
  const std::string replay(std::size_t{100} * 1024, 'r');
  constexpr std::uint64_t kGames = 150;  // 15 MB of replays
  for (std::uint64_t seed = 1; seed <= kGames; ++seed) {
    store.recordGame({seed, "{}", replay, {{pilot, 1, 60, "", {}, {}}, {bot, 2, 0, "", {}, {}}}});
  }
  // SQLite folds the log in once it passes 1,000 pages (4 MiB here).
  EXPECT_LT(std::filesystem::file_size(file("league.db-wal")), 6u << 20);
  EXPECT_GT(std::filesystem::file_size(file("league.db")), 10u << 20);
}

// A new version starts where its parent stands, less sure: at most as unsure as a newcomer.
TEST(League, ANewVersionStartsFromItsParentsRatingWidened) {
  const struct {
    Rating parent;
    double deviation;
  } cases[] = {{{1700, 60, 0.06}, std::sqrt(60.0 * 60 + kNewVersionSpread * kNewVersionSpread)},
               {{1200, 340, 0.09}, Rating{}.deviation}};
  for (const auto& c : cases) {
    const Rating start = newVersionRating(c.parent);
    EXPECT_DOUBLE_EQ(start.rating, c.parent.rating);
    EXPECT_DOUBLE_EQ(start.deviation, c.deviation);
    EXPECT_DOUBLE_EQ(start.volatility, Rating{}.volatility);
  }
}

// The league's pages from a crafted league: what each path answers, the history queries
// behind an entry's page, and the fit of all games.
TEST_F(LadderStoreTest, ThePagesAnswerEachPathAndKeepEntriesTextAsText) {
  LadderStore store(file("league.db"));
  const int a = store.addEntry("strong", true, "./bot # <script>alert(1)</script>");
  const int b = store.addEntry("weak", false, "chaser");
  Rating ra, rb;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::vector<Rating> after = afterGame({ra, rb}, {1, 2});
    const std::string forfeit = seed == 2 ? "never joined (<b>exited</b>)" : "";
    GameRecord game{seed, "{}", "", {{a, 1, 60, "", ra, after[0]}, {b, 2, 0, forfeit, rb, after[1]}}};
    if (seed == 1) game.outputs = {{a, "<script>alert(1)</script> thinking", 70000}};
    store.recordGame(game);
    ra = after[0];
    rb = after[1];
  }
  store.setState("weak", EntryState::Paused, "lost 5 games in a row by default (the last: <i>x</i>)");
  const std::vector<EntryGame> history = store.gamesOf(b, 2);
  ASSERT_EQ(history.size(), 2u);  // the newest two, oldest first
  EXPECT_EQ(history.front().seed, 2u);
  EXPECT_DOUBLE_EQ(history.back().after.rating, rb.rating);
  EXPECT_EQ(history.front().seats, 2);
  ASSERT_EQ(store.gamesOf(b, 0, true).size(), 1u);
  for (const FinishingOrder& order : store.finishingOrders()) {
    EXPECT_EQ(order.entries, (std::vector<int>{a, b}));
    EXPECT_EQ(order.places, (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(store.finishingOrders().size(), 3u);

  struct Case {
    const char* path;
    int status;
    const char* holds;
  };
  const Case cases[] = {
      {"/", 200, "<a href=\"/entry/1\">strong</a>"},
      {"/entry/1", 200, "./bot # &lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/entry/2", 200, "never joined (&lt;b&gt;exited&lt;/b&gt;)"},
      {"/entry/2", 200, "Paused: lost 5 games in a row by default (the last: &lt;i&gt;x&lt;/i&gt;)"},
      // What a program printed, on its entry's page and its game's, as text.
      {"/entry/1", 200, "&lt;script&gt;alert(1)&lt;/script&gt; thinking"},
      {"/entry/1", 200, "Its first 70000 bytes are not kept"},
      {"/game/1", 200, "&lt;script&gt;alert(1)&lt;/script&gt; thinking"},
      {"/game/2", 200, "Nothing kept of this game"},
      {"/entry/3", 404, "no entry 3"},
      {"/entry/1x", 404, "The league serves"},
      {"/entry/", 404, "The league serves"},
      {"/entry/99999999999", 404, "The league serves"},
      {"/game/1", 200, "No replay was kept"},
      {"/game/1/replay", 404, "No replay was kept of game 1"},
      {"/game/4", 404, "no game 4"},
      {"/game/4/replay", 404, "no game 4"},
      {"/game/x/replay", 404, "The league serves"},
      {"/fit", 200, "Plackett–Luce fit of every game"},
      {"/now", 200, "<canvas id=\"world\""},
      {"/table.json", 200, "\"format\": \"arena-league\""},
      {"/entry/../etc/passwd", 404, "The league serves"},
  };
  for (const Case& c : cases) {
    const auto page = leaguePage(store, c.path);
    ASSERT_TRUE(page) << c.path;
    EXPECT_EQ(page->status, c.status) << c.path;
    EXPECT_NE(page->body.find(c.holds), std::string::npos) << c.path << ": " << page->body;
    // Markup in an entry's text is escaped in a page (the live page has scripts of its own,
    // and no entry's text); the JSON holds it as it is, as JSON.
    if (page->type.rfind("text/html", 0) == 0) {
      EXPECT_EQ(page->body.find("<script>alert"), std::string::npos) << c.path;
    }
  }
  EXPECT_FALSE(leaguePage(store, "/live"));

  const auto fit = plackettLuceFit(store);
  ASSERT_EQ(fit.size(), 2u);
  EXPECT_GT(fit[0].second, 0);  // the entry that won every game is above the mean
  EXPECT_DOUBLE_EQ(fit[0].second, -fit[1].second);
}

}  // namespace
}  // namespace arena::ladder
