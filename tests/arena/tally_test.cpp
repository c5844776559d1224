// --tally's reading of a games file: the tournament's own lines are taken as they are, and a
// line that is no game of this tournament (too big, too deep, numbers out of range, played
// with other settings or players, places the scoreboard would not give) is refused, naming
// the file, the line and why.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/tournament/tally.h"
#include "arena/tournament/tournament.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

using nlohmann::json;

// The lines of a small tournament's games file, as the fast mode writes them.
std::vector<json> playedLines(int decisions, const std::vector<Controller>& opponents) {
  // Plays three games whose seeds count up from 11, so the lines stand for seeds 11, 12 and 13.
  // Decisions and opponents are parameters so that a test can also make lines of a tournament that
  // differs in just one of them.
  TournamentSettings t;
  t.game.seed = 11;
  t.games = 3;
  t.decisions = decisions;
  t.opponents = opponents;
  // Sized before play, so each callback fills the slot of its own game and the result is in seed
  // order whatever order the games finish in. With push_back it would follow the order of the
  // callbacks.
  std::vector<json> lines(3);
  runTournament(t, [&lines](int game, const PlayedGame& played) {
    json line = played.results;
    // The callback's game number counts from 0, the number in the file from 1. It is an addition
    // to the game's own results, which is why the comparison further down erases it again.
    line["game"] = game + 1;
    lines[static_cast<std::size_t>(game)] = line;
  });
  return lines;
}

std::string text(const std::vector<json>& lines) {
  // dump() without an indent puts no line break or space between tokens, so one game stays one
  // line.
  std::string all;
  for (const json& line : lines) all += line.dump() + "\n";
  return all;
}

// A game of player programs: chaser-1, then the program "alpha" seated as player 1, and
// "beta", which never joined, placed after the rest.
json programLine() {
  // The player's name "zephy" and its program "alpha" differ on purpose: the rules list programs,
  // while refusals speak of the player by name. The null id is that of a program that never got a
  // seat.
  json line = json::parse(R"({"seed":11,"frames":400,"time":0,"total_mass":500.5,"game":1,"players":[
    {"place":1,"id":0,"name":"chaser-1","kind":"chaser","start_mass":50.0,"final_mass":61.5,"survived":true,"contestant":false},
    {"place":2,"id":1,"name":"zephy","kind":"network","start_mass":50.0,"final_mass":40.25,"survived":true,"contestant":true,"program":"alpha"},
    {"place":3,"id":null,"name":"beta","kind":"network","start_mass":50.0,"final_mass":0,"survived":false,"contestant":true,"program":"beta","forfeit":"never joined"}]})");
  // The time has to agree with the step count, since a line whose time is not that of its steps is
  // refused. Computing it from kStepSeconds keeps the line valid if the step length changes; the 0
  // in the text above just holds the place.
  line["time"] = 400 * kStepSeconds;
  return line;
}

// Players who lost by default share the place after the rest, whatever their seats; so do
// players who fared exactly alike.
TEST(Tally, TiesShareAPlaceAndSeatsDoNotBreakThem) {
  // In order: first seed, number of games, decisions, player mass, built-in opponents, programs.
  // The 400 steps of programLine() count as the 10 decisions given here.
  const TallyRules rules{11, 1, 10, 50, {Controller::Chaser}, {"alpha", "beta"}};
  // Makes alpha a forfeit beside beta but leaves its final mass at 40.25 against beta's 0. That 2
  // and 2 is taken, and 2 and 3 refused, shows that mass does not rank players who lost by
  // default.
  const auto alphaLeft = [](int alphaPlace, int betaPlace) {
    json l = programLine();
    json& alpha = l["players"][1];
    alpha["forfeit"] = "left the game before its end";
    alpha["survived"] = false;
    alpha["place"] = alphaPlace;
    l["players"][2]["place"] = betaPlace;
    return l;
  };
  // Lifts zephy to chaser-1's 61.5. With both at place 1, beta stays at 3: a tie uses up the
  // places it covers, so the places run 1, 1, 3.
  const auto alike = [](int place) {
    json l = programLine();
    l["players"][1]["final_mass"] = 61.5;
    l["players"][1]["place"] = place;
    return l;
  };
  const struct {
    const char* what;
    json line;
    const char* refusal;  ///< nullptr: taken
  } cases[] = {
      {"two forfeits sharing the place after the rest", alphaLeft(2, 2), nullptr},
      {"two forfeits placed by seat", alphaLeft(2, 3), "beta (network) is at place 3, the scoreboard places it 2"},
      {"two survivors of one mass sharing first", alike(1), nullptr},
      {"two survivors of one mass placed apart", alike(2), "zephy (network) is at place 2, the scoreboard places it 1"},
      {"a tie the masses do not make",
       [] {
         // The masses stay 61.5 and 40.25, so the shared first place has nothing to rest on and
         // zephy belongs at 2.
         json l = programLine();
         l["players"][1]["place"] = 1;
         return l;
       }(),
       "zephy (network) is at place 1, the scoreboard places it 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.line.dump() + "\n");
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(readTally(in, "games.jsonl", rules));
      continue;
    }
    try {
      readTally(in, "games.jsonl", rules);
      // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
}

TEST(Tally, HostileGamesFilesAreRefusedAndTheTournamentsOwnTaken) {
  const std::vector<Controller> opponents = {Controller::Idle, Controller::Chaser};
  // No programs are named, so this tournament has none and a line that mentions one is refused.
  const TallyRules rules{11, 3, 10, 50, opponents};
  const TallyRules programRules{11, 1, 10, 50, {Controller::Chaser}, {"alpha", "beta"}};
  // Matches the rules in full. The next two sets each depart from it in one setting, so a refusal
  // of their lines can be put down to that setting.
  const std::vector<json> own = playedLines(10, opponents);
  const std::vector<json> longer = playedLines(20, opponents);
  const std::vector<json> fewer = playedLines(10, {Controller::Chaser});
  // The tournament's lines with the first changed.
  const auto changed = [&own](const std::function<void(json&)>& change) {
    std::vector<json> lines = own;
    change(lines[0]);
    return text(lines);
  };
  // The two valid games that follow a bad first line, so that the first line is what the refusal
  // is about.
  const std::string rest = own[1].dump() + "\n" + own[2].dump() + "\n";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string nestedInAPlayer = own[0].dump();
  // The searched text is 12 characters long, so the new member lands just inside the first
  // player's brace, ahead of its other members. The match relies on dump() writing no spaces; if
  // it failed, npos + 12 would wrap round to 11 and the text would go in at the wrong spot.
  nestedInAPlayer.insert(nestedInAPlayer.find(R"("players":[{)") + 12, R"("x":)" + deep + ",");
  std::string manyValues = R"({"seed":11,"players":[)";
  // The loop writes as many zeros as the limit allows and the closing one makes it one more, so
  // the array alone is past the limit however the seed and the containers are counted. The last
  // zero has no comma, which keeps the line valid JSON.
  for (std::size_t i = 0; i < kMaxGameLineValues; ++i) manyValues += "0,";
  manyValues += "0]}";
  struct Case {
    const char* what;
    std::string text;
    std::string message;  ///< part of the refusal; "" for a file taken as it is
    bool programs = false;
  };
  // Messages are matched as parts of the refusal, so some leave out the file name or the ending.
  // The line with a zero byte is built with its length, 14, because a plain literal would end at
  // that byte.
  const Case cases[] = {
      {"the tournament's own lines, in any order", text({own[2], own[0], own[1]}), ""},
      {"empty lines and no end to the last", "\n" + own[1].dump() + "\n\n" + own[0].dump() + "\n" + own[2].dump(), ""},
      {"a program tournament's line, the program that never joined placed last", text({programLine()}), "", true},
      {"a line nested 100,000 deep", deep + "\n" + rest, "games.jsonl line 1: nests deeper than 16"},
      {"a player nested 100,000 deep", nestedInAPlayer + "\n" + rest, "games.jsonl line 1: nests deeper than 16"},
      {"a line that is no text", std::string("{\"seed\":11,\0}\n", 14) + rest, "games.jsonl line 1: not text"},
      {"a line longer than any game's", std::string(kMaxGameLine + 1, ' ') + "\n" + rest,
       "games.jsonl line 1: longer than " + std::to_string(kMaxGameLine) + " bytes"},
      {"more values than a game of the most players", manyValues + "\n",
       "line 1: holds more than " + std::to_string(kMaxGameLineValues) + " values"},
      {"a place of 1.5e300", changed([](json& l) { l["players"][0]["place"] = 1.5e300; }),
       "games.jsonl line 1: player entry 1: place 1.5e+300 is not one of 1..3"},
      {"a place of 1.0", changed([](json& l) { l["players"][0]["place"] = 1.0; }), "place 1.0 is not one of 1..3"},
      {"a mass that is no number", changed([](json& l) { l["players"][0]["final_mass"] = "@"; }),
       "final mass \"@\" is no thunderstorm's"},
      {"a mass of infinity", "{\"seed\":11,\"frames\":400,\"players\":[{\"final_mass\":1e400}]}\n" + rest,
       "line 1: not a game's results"},
      {"a mass of NaN written out", "{\"seed\":11,\"frames\":400,\"players\":[{\"final_mass\":NaN}]}\n" + rest,
       "line 1: not a game's results"},
      {"a game of another tournament: 20 decisions", text({longer[0], own[1], own[2]}),
       "games.jsonl line 1: played with 20 decisions, this tournament has 10"},
      {"a game of another tournament: one opponent", text({fewer[0], own[1], own[2]}),
       "games.jsonl line 1: played by 2 players, this tournament's games have 3"},
      {"a game against another opponent", changed([](json& l) {
         // Entries are listed by place, which depends on how the game went, so the idle player is
         // found by its id and not by its position.
         for (json& p : l["players"]) {
           if (p["id"] == 1) p["kind"] = "pilot";
         }
       }),
       "player 1 is idle-1 (pilot), this tournament's is idle-1 (idle)"},
      {"a game of another player mass", changed([](json& l) {
         for (json& p : l["players"]) p["start_mass"] = 40.0;
       }),
       "played with a player mass of 40.0, this tournament has 50.0"},
      {"a step count that is no whole number of decisions", changed([](json& l) { l["frames"] = 401; }),
       "played for 401 steps, no whole number of decisions"},
      {"a time that is not its steps'", changed([](json& l) { l["time"] = 1.5; }), "its time 1.5 is not that of"},
      {"places that contradict the masses and fates", changed([](json& l) {
         // The first entry becomes a player absorbed at the start with no mass, yet keeps place 1.
         // The list is still in order of place, so the refusal has to come from comparing places
         // with the scoreboard's.
         json& best = l["players"][0];
         best["survived"] = false;
         best["final_mass"] = 0;
         best["absorbed_at"] = 0.0;
         best["absorbed_by"] = "rain";
       }),
       "places that contradict the masses and fates: "},
      {"places swapped with the players",
       changed([](json& l) { std::swap(l["players"][0]["place"], l["players"][1]["place"]); }),
       "the players are not listed by place"},
      {"a survivor absorbed", changed([](json& l) {
         // Sets the marks of an absorbed player and leaves "survived" as it was, so the entry
         // contradicts itself.
         json& best = l["players"][0];
         best["absorbed_at"] = 0.5;
         best["absorbed_by"] = "rain";
       }),
       "absorbed, yet survived"},
      {"a program in a tournament of none", changed([](json& l) { l["players"][0]["program"] = "x"; }),
       "played by the program x, which this tournament has not"},
      {"the program that never joined placed first", text({[] {
         // Beta's entry moves to the front and the places are renumbered 1 to 3 to match. The list
         // is thus in order of place, and what remains wrong is that a program that never joined
         // stands first.
         json l = programLine();
         json players = json::array({l["players"][2], l["players"][0], l["players"][1]});
         for (std::size_t i = 0; i < players.size(); ++i) players[i]["place"] = i + 1;
         l["players"] = players;
         return l;
       }()}),
       "places that contradict the masses and fates: beta (network) is at place 1, the scoreboard places it 3", true},
      {"a program that played twice", text({[] {
         // Beta's entry takes alpha's program and name, so two of the three entries claim the same
         // program.
         json l = programLine();
         l["players"][2]["program"] = "alpha";
         l["players"][2]["name"] = "alpha";
         return l;
       }()}),
       "the program alpha played twice", true},
      {"a seed twice", text({own[0], own[1], own[0]}), "games.jsonl line 3: seed 11 twice"},
      {"a seed missing", text({own[0], own[2]}), "games.jsonl: no game of seed 12"},
      {"a seed of another tournament", changed([](json& l) { l["seed"] = 10; }),
       "games.jsonl line 1: seed 10 is not one of this tournament's"},
      {"a line that is no game", "[]\n" + rest, "games.jsonl line 1: not a game's results"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.text);
    try {
      const std::vector<json> games = readTally(in, "games.jsonl", c.programs ? programRules : rules);
      // Getting here means the file was taken, which is right just for the cases with an empty
      // message.
      EXPECT_EQ(c.message, "") << "taken";
      // Each game as the tournament wrote it, less its number, in seed order.
      for (std::size_t i = 0; i < games.size(); ++i) {
        // Index i stands for seed 11 + i in both lists, so the file written in the order 13, 11,
        // 12 must come back as 11, 12, 13.
        json expected = c.programs ? programLine() : own[i];
        expected.erase("game");
        EXPECT_EQ(games[i], expected) << i;
        // One outcome per player entry, the program that never joined included: three for
        // programLine().
        EXPECT_EQ(outcomesOf(games[i]).size(), expected["players"].size());
      }
    } catch (const std::runtime_error& error) {
      // Reports a refusal of a file that should be taken. The check after it cannot, since an
      // empty message is found in any text.
      EXPECT_NE(c.message, "") << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace arena
