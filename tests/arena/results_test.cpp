// Who comes out on top: the standings of a game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena/sim/game.h"
#include "arena/record/results.h"
#include "tests/support/arena_scenes.h"

namespace arena {
namespace {

// How a player's game ended.
struct Fate {
  bool alive;
  float finalMass;    // survivors
  double absorbedAt;  // the absorbed
};

Fate survived(float mass) { return {true, mass, 0}; }
Fate absorbedAt(double time) { return {false, 0, time}; }

std::vector<int> idsInPlaceOrder(const std::vector<Standing>& standings) {
  std::vector<int> ids;
  ids.reserve(standings.size());
  for (const Standing& s : standings) ids.push_back(s.player->id);
  return ids;
}

std::vector<int> placesOf(const std::vector<Standing>& standings) {
  std::vector<int> places;
  places.reserve(standings.size());
  for (const Standing& s : standings) places.push_back(s.place);
  return places;
}

TEST(Standings, SurvivorsByMassThenTheAbsorbedLatestFirst) {
  struct Case {
    const char* name;
    std::vector<Fate> fates;  // by player id
    std::vector<int> order;   // player ids, best first
    std::vector<int> places;  // theirs, ties sharing the best of their places
  };
  const std::vector<Case> cases = {
      {"survivors, heavier first", {survived(40), survived(70), survived(55)}, {1, 2, 0}, {1, 2, 3}},
      {"any survivor before any absorbed", {absorbedAt(30), survived(0.5f)}, {1, 0}, {1, 2}},
      {"the absorbed, latest first", {absorbedAt(3), absorbedAt(9), absorbedAt(6)}, {1, 2, 0}, {1, 2, 3}},
      {"ties keep player order and share a place",
       {survived(50), absorbedAt(4), survived(50), absorbedAt(4), survived(50)},
       {0, 2, 4, 1, 3},
       {1, 1, 1, 4, 4}},
      {"all together",
       {absorbedAt(2), survived(12), absorbedAt(20), survived(80), survived(12), absorbedAt(2)},
       {3, 1, 4, 2, 0, 5},
       {1, 2, 2, 4, 5, 5}},
      // A survivor of no mass is still a survivor, and one absorbed at once still absorbed.
      {"nothing alike across fates", {absorbedAt(0), survived(0)}, {1, 0}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameSettings settings;
    settings.rainClouds = 0;
    Game game(settings);
    for (std::size_t i = 0; i < c.fates.size(); ++i) {
      ASSERT_TRUE(game.join("p" + std::to_string(i), Controller::Network).has_value());
    }
    std::vector<Player> players = game.players();
    for (std::size_t i = 0; i < players.size(); ++i) {
      players[i].alive = c.fates[i].alive;
      players[i].finalMass = c.fates[i].finalMass;
      players[i].absorbedAt = c.fates[i].absorbedAt;
    }
    EXPECT_EQ(idsInPlaceOrder(standings(players)), c.order);
    EXPECT_EQ(placesOf(standings(players)), c.places);
  }
}

// Played out: a player blows itself into another one, which then stands first.
TEST(Standings, OfAPlayedGame) {
  const Game game = test_support::rashMeetsCalm();
  ASSERT_FALSE(game.players()[0].alive);
  EXPECT_EQ(idsInPlaceOrder(standings(game)), (std::vector<int>{1, 0}));
  EXPECT_EQ(placesOf(standings(game)), (std::vector<int>{1, 2}));
}

// The JSON names each player by id too, so that a replay's players can be matched to it.
TEST(Standings, AsJson) {
  const Game game = test_support::rashMeetsCalm();
  const nlohmann::json players = resultsJson(game)["players"];
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0]["id"], 1);
  EXPECT_EQ(players[0]["place"], 1);
  EXPECT_EQ(players[0]["survived"], true);
  EXPECT_FALSE(players[0].contains("absorbed_by"));
  EXPECT_EQ(players[1]["id"], 0);
  EXPECT_EQ(players[1]["name"], "rash");
  EXPECT_EQ(players[1]["survived"], false);
  EXPECT_EQ(players[1]["absorbed_by"], "calm");
  EXPECT_EQ(players[1]["absorbed_at"], game.players()[0].absorbedAt);
}

// What each player did: the winds it spent, what its storm took and from whom, and how
// long it played. A storm that never blew weighs its start and what it gained.
TEST(Standings, SayWhatEachPlayerDid) {
  const Game game = test_support::rashMeetsCalm();
  const nlohmann::json players = resultsJson(game)["players"];
  const nlohmann::json& calm = players[0]["stats"];
  const nlohmann::json& rash = players[1]["stats"];
  EXPECT_NEAR(rash["wind_spent"].get<double>(), 20, 0.001);
  EXPECT_EQ(rash["absorptions"], 0);
  EXPECT_EQ(rash["mass_gained"], 0);
  EXPECT_NEAR(rash["time_alive"].get<double>(), game.players()[0].absorbedAt, 0.0005);
  EXPECT_EQ(calm["wind_spent"], 0);
  EXPECT_GE(calm["absorptions"].get<int>(), 1);
  EXPECT_NEAR(players[0]["start_mass"].get<double>() + calm["mass_gained"].get<double>(),
              players[0]["final_mass"].get<double>(), 0.01);
  EXPECT_NEAR(calm["time_alive"].get<double>(), game.time(), 0.0005);
}

// One that leaves stops counting then: its time ends at the leave, and its storm, nobody's
// now, gains nothing for it.
TEST(Standings, APlayerThatLeftStopsCounting) {
  GameSettings settings;
  settings.rainClouds = 0;
  Game game(settings);
  const int gone = *game.join("gone", Controller::Network);
  for (int step = 0; step < 50; ++step) game.step();
  game.leave(gone);
  const double leftAt = game.time();
  for (int step = 0; step < 50; ++step) game.step();
  const nlohmann::json stats = resultsJson(game)["players"][0]["stats"];
  EXPECT_NEAR(stats["time_alive"].get<double>(), leftAt, 0.0005);
  EXPECT_LT(stats["time_alive"].get<double>(), game.time());
}

}  // namespace
}  // namespace arena
