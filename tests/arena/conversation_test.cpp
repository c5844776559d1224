// A client's conversation with the game, held without a socket: what each line gets back,
// however the bytes are cut into receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arena/protocol/conversation.h"
#include "arena/protocol/state_block.h"
#include "arena/protocol/transcript.h"
#include "arena/record/results.h"
#include "arena/sim/game.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

GameSettings quietGame() {
  GameSettings settings;
  settings.seed = 5;
  settings.rainClouds = 10;
  settings.durationSeconds = 1000;
  return settings;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The replies to the input, handed over in receives of `chunk` bytes.
std::vector<std::string> replies(const std::string& input, std::size_t chunk) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}});
  std::string all;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    conversation.receive(std::string_view(input).substr(at, chunk));
    all += conversation.takeReplies();
  }
  return linesOf(all);
}

TEST(Conversation, RepliesToEachLineHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"name, winds and refusals",
       "NAME tester\nNAME again\nWIND 3 4\nWIND 30 0\nWIND 0 0\nWIND nan 0\nWIND 1\nHELLO\n\n",
       {"OK", "ERROR already named", "OK", "ERROR wind too strong", "ERROR wind is zero", "ERROR wind not finite",
        "ERROR malformed wind", "ERROR unknown command"}},
      {"a wind before the name", "WIND 1 1\nNAME bad name\n", {"ERROR NAME first", "ERROR bad name"}},
      {"a carriage return before the line feed", "NAME crlf\r\nWIND 1 0\r\n", {"OK", "OK"}},
      {"the longest line allowed is read", std::string(game::kMaxCommandLength, 'x') + "\n", {"ERROR unknown command"}},
      {"one character more is too long",
       std::string(game::kMaxCommandLength + 1, 'x') + "\nNAME next\n",
       {"ERROR line too long", "OK"}},
      {"an endless line is refused once",
       "NAME " + std::string(100000, 'y') + "\nNAME fine\n",
       {"ERROR line too long", "OK"}},
      {"a line without its end waits", "NAME late", {}},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.input.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", receives of " + std::to_string(chunk));
      EXPECT_EQ(replies(c.input, chunk), c.replies);
    }
  }
}

TEST(Conversation, StateBlockNamesTheOwnCloudOnceNamed) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}});
  conversation.receive("GET_STATE\nNAME me\nGET_STATE\n");
  const auto lines = linesOf(conversation.takeReplies());
  ASSERT_EQ(lines.size(), 12u + 1 + 14);  // 10 rain clouds; OK; then our storm and a YOU line more
  EXPECT_EQ(lines[0], "BEGIN_STATE 0");
  EXPECT_EQ(lines[1].rfind("RAINCLOUD ", 0), 0u);  // nobody's: no YOU line
  EXPECT_EQ(lines[11], "END_STATE");
  EXPECT_EQ(lines[12], "OK");
  EXPECT_EQ(lines[14], "YOU 10");
  EXPECT_EQ(lines[25].rfind("THUNDERSTORM ", 0), 0u);
}

TEST(Conversation, NothingButRefusalsIsCutOffAndAnythingGoodStartsTheCountAgain) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}});
  std::string garbage;
  for (int i = 1; i < Conversation::kMaxRefusalsInARow; ++i) garbage += i % 2 ? "FOO\n" : std::string(2000, 'z') + "\n";
  conversation.receive(garbage + "NAME ok\n" + garbage);
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Talking);
  conversation.receive("FOO\n");
  const auto lines = linesOf(conversation.takeReplies());
  ASSERT_EQ(lines.size(), 2u * (Conversation::kMaxRefusalsInARow - 1) + 2);
  EXPECT_EQ(lines.back(), "ERROR too many errors");
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Over);
  conversation.receive("GET_STATE\n");  // nothing more is handled
  EXPECT_EQ(conversation.takeReplies(), "");
}

TEST(Conversation, LockstepHoldsAGetStateAndTheLinesBehindIt) {
  Game game(quietGame());
  int asked = 0, joined = 0;
  Conversation conversation({game, true, [&](int) { ++joined; }, [&] { ++asked; }});
  conversation.receive("NAME p\nGET_STATE\n");
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(linesOf(conversation.takeReplies()).at(1), "BEGIN_STATE 0");
  EXPECT_FALSE(conversation.answerHeldState());  // nothing held

  conversation.receive("GET_STATE\nWIND 1 0\n");  // frame 0 was seen: wait for the next
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Holding);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(conversation.takeReplies(), "");  // not even the wind's OK may overtake the state

  game.step();
  ASSERT_TRUE(conversation.answerHeldState());
  EXPECT_EQ(linesOf(conversation.takeReplies()).front(), "BEGIN_STATE 1");
  conversation.resume();
  EXPECT_EQ(conversation.takeReplies(), "OK\n");
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Talking);
}

TEST(Conversation, TranscriptStampsEveryLineAndEscapesRawBytes) {
  const std::string path = testing::TempDir() + "conversation_transcript.log";
  {
    Game game(quietGame());
    Transcript transcript(path, game);
    Conversation conversation({game, false, {}, {}}, &transcript);
    conversation.receive(std::string("NAME \x01x\nNAME ok\n"));
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "     0.000 < NAME \\x01x\n"
            "     0.000 > ERROR bad name\n"
            "     0.000 < NAME ok\n"
            "     0.000 > OK\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace arena

namespace arena {
namespace {

// A client that asks and never reads gets nothing more once it holds the limit: it is cut
// off, and what was queued for it stays within the limit and one reply.
TEST(Conversation, AClientThatDoesNotReadIsCutOffBeforeItsRepliesPileUp) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}, 4096, nullptr});
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += "GET_STATE\n";
  conversation.receive(flood);
  const std::size_t block = 32 + 10 * 72;
  EXPECT_EQ(conversation.ending(), Conversation::Ending::DoesNotRead);
  EXPECT_LT(conversation.takeReplies().size(), 4096 + block);

  // One that reads what it is sent is served without end.
  Conversation reader({game, false, {}, {}, 4096, nullptr});
  for (int i = 0; i < 1000; ++i) {
    reader.receive("GET_STATE\n");
    reader.written(reader.takeReplies().size());
  }
  EXPECT_EQ(reader.phase(), Conversation::Phase::Talking);
}

TEST(Conversation, ASpentBudgetCutsOffOnlyThoseWhoHaveNotRead) {
  Game game(quietGame());
  ReplyBudget budget(2000);
  Conversation hoarder({game, false, {}, {}, 1u << 20, &budget});
  Conversation reader({game, false, {}, {}, 1u << 20, &budget});
  hoarder.receive("GET_STATE\nGET_STATE\nGET_STATE\nGET_STATE\n");
  EXPECT_EQ(hoarder.ending(), Conversation::Ending::DoesNotRead);
  EXPECT_TRUE(budget.exhausted());
  reader.receive("GET_STATE\n");  // nothing unread: served, budget or not
  EXPECT_EQ(linesOf(reader.takeReplies()).front(), "BEGIN_STATE 0");
  reader.written(0);
  EXPECT_EQ(reader.phase(), Conversation::Phase::Talking);
  hoarder.forgetUnread();  // the hoarder is closed: its replies no longer count
  reader.written(100000);
  EXPECT_EQ(budget.used(), 0u);
}

// Refusals of any kind count towards the cut-off, not only lines that do not parse.
TEST(Conversation, EveryRefusalCounts) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}});
  std::string again = "NAME me\n";
  for (int i = 1; i < Conversation::kMaxRefusalsInARow; ++i) again += i % 2 ? "NAME again\n" : "WIND 1000 0\n";
  conversation.receive(again);
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Talking);
  conversation.receive("NAME third\n");
  EXPECT_EQ(linesOf(conversation.takeReplies()).back(), "ERROR too many errors");
  EXPECT_EQ(conversation.ending(), Conversation::Ending::TooManyErrors);
}

// The commands a bot may add to what zephy says, each only when it asks.
TEST(Conversation, ExtraCommandsForBotsAnswerAsDocumented) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
  };
  const std::string world =
      "WORLD width=800 height=800 step_seconds=0.020025 steps_per_decision=40 duration=1000 "
      "end_step=49938 step=0 clock=realtime ";
  const std::string longest(game::kMaxNoteLength, 'n');
  const Case cases[] = {
      {"the world before and after a name",
       "WORLD\nNAME me\nWORLD \nFORMAT 2\nWORLD\n",
       {world + "player=-1 format=1", "OK", world + "player=0 format=1", "OK", world + "player=0 format=2"}},
      {"formats",
       "FORMAT 1\nFORMAT 2\nFORMAT 3\nFORMAT\nFORMAT 2 2\nWORLD now\n",
       {"OK", "OK", "ERROR unknown format", "ERROR unknown format", "ERROR unknown format",
        "ERROR WORLD takes nothing"}},
      {"a note and drawings before the name", "NOTE hello\nDRAW CROSS 1 1\n", {"ERROR NAME first", "ERROR NAME first"}},
      {"well-formed drawings",
       "NAME me\nNOTE chasing cloud #3 (mass 4.5) <b>\nDRAW LINE 1 2 3 4 red\nDRAW CIRCLE 10 10 0 blue\nDRAW CROSS "
       "-5e2 +7\nDRAW  CROSS  1  1  grey \n",
       {"OK", "OK", "OK", "OK", "OK", "OK"}},
      {"malformed drawings",
       "NAME me\nNOTE\nNOTE    \nNOTE tab\there\nDRAW\nDRAW SQUARE 1 1\nDRAW LINE 1 2 3\nDRAW CIRCLE 1 1 -1\nDRAW "
       "CROSS "
       "nan 1\nDRAW CROSS 1 inf\nDRAW CROSS 1 2000000\nDRAW CROSS 1 1 pink\nDRAW CROSS 1 1 red extra\nDRAW cross 1 1\n",
       {"OK", "ERROR malformed note", "ERROR malformed note", "ERROR malformed note", "ERROR malformed shape",
        "ERROR malformed shape", "ERROR malformed shape", "ERROR malformed shape", "ERROR malformed shape",
        "ERROR malformed shape", "ERROR malformed shape", "ERROR unknown colour", "ERROR malformed shape",
        "ERROR malformed shape"}},
      {"over the bounds of a step",
       "NAME me\nNOTE " + longest + "\nNOTE again\nNOTE " + longest + "x\n" +
           "DRAW CROSS 1 1\nDRAW CROSS 1 1\nDRAW CROSS 1 1\nDRAW CROSS 1 1\nDRAW CROSS 1 1\nDRAW CROSS 1 1\nDRAW CROSS "
           "1 "
           "1\nDRAW CROSS 1 1\nDRAW CROSS 1 1\n",
       {"OK", "OK", "ERROR one note per step", "ERROR note too long", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK",
        "ERROR too many shapes"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, c.input.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", receives of " + std::to_string(chunk));
      EXPECT_EQ(replies(c.input, chunk), c.replies);
    }
  }
}

// A lockstep game tells its own advance, and where the game ends.
TEST(Conversation, WorldTellsTheLockstepAdvanceAndTheEnd) {
  GameSettings settings = quietGame();
  settings.durationSeconds = 60;
  Game game(settings);
  ConversationHost host{game, true, {}, {}};
  host.stepsPerDecision = 80;
  Conversation conversation(host);
  conversation.receive("NAME me\n");
  for (int i = 0; i < 120; ++i) game.step();
  conversation.receive("WORLD\n");
  const auto lines = linesOf(conversation.takeReplies());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "WORLD width=800 height=800 step_seconds=0.020025 steps_per_decision=80 duration=60 end_step=2997 step=120 "
            "clock=lockstep player=0 format=1");
  // The game is over exactly at the step it says, not one before.
  Game ending(settings);
  while (!ending.over()) ending.step();
  EXPECT_EQ(ending.frame(), ending.lastFrame());
}

// Cloud lines with ids carry each cloud's id and owner; asking for plain lines again gives
// the very block a client that never asked gets.
TEST(Conversation, FormatWithIdsNamesEveryCloudAndItsOwner) {
  Game game(quietGame());
  StateBlockCache cache;
  ConversationHost host{game, false, {}, {}};
  host.blocks = &cache;
  Conversation plain(host), ids(host);
  plain.receive("NAME plain\n");
  ids.receive("NAME ids\nFORMAT 2\n");
  ids.takeReplies();
  plain.takeReplies();
  game.leave(0);  // the plain player's storm now has no owner
  ids.receive("GET_STATE\n");
  const auto lines = linesOf(ids.takeReplies());
  const auto& clouds = game.world().clouds();
  ASSERT_EQ(lines.size(), clouds.size() + 3);
  EXPECT_EQ(lines[1], "YOU " + std::to_string(clouds.size() - 1));
  for (std::size_t i = 0; i < clouds.size(); ++i) {
    std::istringstream in(lines[i + 2]);
    std::string kind;
    double x, y, vx, vy, mass;
    long long id = -2, owner = -2;
    std::string rest;
    in >> kind >> x >> y >> vx >> vy >> mass >> id >> owner >> rest;
    EXPECT_EQ(id, clouds[i].id) << lines[i + 2];
    EXPECT_EQ(owner, clouds[i].owner) << lines[i + 2];
    EXPECT_EQ(rest, "") << lines[i + 2];
  }
  EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 5), " 12 1");   // its own storm
  EXPECT_EQ(lines[lines.size() - 3].substr(lines[lines.size() - 3].size() - 6), " 11 -1");  // the one that left

  Conversation never(host);
  never.receive("GET_STATE\n");
  ids.receive("FORMAT 1\n");
  ids.takeReplies();
  ids.receive("GET_STATE\n");
  const std::string spectator = never.takeReplies(), again = ids.takeReplies();
  EXPECT_EQ(again.substr(again.find('\n', again.find('\n') + 1)), spectator.substr(spectator.find('\n')));
  EXPECT_EQ(spectator, formatStateBlock(game.world(), game.frame(), -1));
}

// Asking more than a step holds is declined but not held against a bot; a malformed line is.
TEST(Conversation, OverTheBoundsIsDeclinedWithoutCountingAsAnError) {
  Game game(quietGame());
  Conversation conversation({game, false, {}, {}});
  std::string many = "NAME me\nNOTE first\n";
  for (int i = 0; i < 3 * Conversation::kMaxRefusalsInARow; ++i) many += "NOTE more\nDRAW CROSS 1 1\n";
  conversation.receive(many);
  EXPECT_EQ(conversation.phase(), Conversation::Phase::Talking);
  const auto lines = linesOf(conversation.takeReplies());
  EXPECT_EQ(lines.back(), "ERROR too many shapes");
  std::string malformed;
  for (int i = 0; i < Conversation::kMaxRefusalsInARow; ++i) malformed += "DRAW CROSS 1\n";
  conversation.receive(malformed);
  EXPECT_EQ(conversation.ending(), Conversation::Ending::TooManyErrors);
}

// What a bot said and drew in a step goes on record with the step, in player order,
// whatever order they came in; a storm that is gone draws nothing.
TEST(Conversation, NotesAndShapesGoOnRecordWithTheirStep) {
  Game game(quietGame());
  Conversation first({game, false, {}, {}}), second({game, false, {}, {}});
  first.receive("NAME first\n");
  second.receive("NAME second\n");
  for (int i = 0; i < 3; ++i) game.step();
  second.receive("DRAW LINE 1 2 3 4 red\nNOTE two\n");
  first.receive("NOTE one\n");
  std::vector<std::pair<int, Decision>> recorded;
  for (const GameEvent& e : game.step()) {
    if (e.type == GameEvent::Type::Decision) recorded.emplace_back(e.player, e.decision);
  }
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].first, 0);
  EXPECT_EQ(recorded[0].second.note, "one");
  EXPECT_TRUE(recorded[0].second.shapes.empty());
  EXPECT_EQ(recorded[1].first, 1);
  EXPECT_EQ(recorded[1].second.kind, Decision::Kind::Note);
  EXPECT_EQ(recorded[1].second.step, 3);
  EXPECT_EQ(recorded[1].second.note, "two");
  ASSERT_EQ(recorded[1].second.shapes.size(), 1u);
  EXPECT_EQ(recorded[1].second.shapes[0].kind, Shape::Kind::Line);
  EXPECT_EQ(recorded[1].second.shapes[0].at, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_STREQ(recorded[1].second.shapes[0].colour, "red");

  // Heavy rain in a small box: sooner or later a storm of half a unit is taken.
  GameSettings cramped = quietGame();
  cramped.width = cramped.height = 70;
  cramped.rainClouds = 4;
  cramped.rainMassMin = 40;
  cramped.playerMass = 0.5;
  Game taken(cramped);
  Conversation victim({taken, false, {}, {}});
  victim.receive("NAME victim\n");
  ASSERT_EQ(victim.takeReplies(), "OK\n");
  while (!taken.over() && taken.players()[0].alive) taken.step();
  ASSERT_FALSE(taken.players()[0].alive);
  victim.receive("NOTE still here\nDRAW CROSS 1 1\nWORLD\n");
  const auto lines = linesOf(victim.takeReplies());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ERROR absorbed");
  EXPECT_EQ(lines[1], "ERROR absorbed");
  EXPECT_NE(lines[2].find(" player=0 "), std::string::npos);
}

// The steps `every` apart, `count` of them, each late by the next of `late` in turn.
std::vector<std::int64_t> stepsEvery(std::int64_t every, std::int64_t count, std::vector<std::int64_t> late = {0}) {
  std::vector<std::int64_t> steps;
  for (std::int64_t k = 0; k < count; ++k) steps.push_back(every * k + late[static_cast<std::size_t>(k) % late.size()]);
  return steps;
}

// What a bot's notes and shapes add to the replay: one step's worth a decision period, a
// few saved up, within the game's budget. What is over is left out and counted in the
// results, and the bot is told once, never cut off for it; a bot that notes once a period,
// however late, loses nothing.
TEST(Conversation, NotesOverTheAllowanceAreLeftOutCountedAndToldOnce) {
  struct Case {
    const char* name;
    std::int64_t stepsPerDecision;
    std::vector<std::int64_t> noteSteps;
    std::size_t noteLength, shapes;
    std::int64_t recordedSteps;  ///< steps whose notes go on record
    std::int64_t leftOut;        ///< NOTE and DRAW commands left out
  };
  constexpr std::size_t kFullStep =
      game::kNoteStepBytes + game::kMaxNoteLength + game::kMaxShapesPerStep * game::kShapeNoteBytes;
  constexpr auto kFullSteps = static_cast<std::int64_t>(game::kNoteBudgetBytes / kFullStep);
  constexpr std::int64_t kSaved = game::kNoteStepsSaved;
  const Case cases[] = {
      {"a note every step", 40, stepsEvery(1, 400), 20, 0, kSaved + 399 / 40, 400 - (kSaved + 399 / 40)},
      {"a note and 8 shapes every step", 40, stepsEvery(1, 400), 160, 8, kSaved + 399 / 40,
       9 * (400 - (kSaved + 399 / 40))},
      {"all a step holds once a period, for the league's 200 periods", 40, stepsEvery(40, 200), 160, 8, 200, 0},
      {"once a period, late by up to most of one", 40, stepsEvery(40, 100, {0, 39, 1, 30, 12}), 60, 3, 100, 0},
      {"once a lockstep advance of 10 steps", 10, stepsEvery(10, 300), 40, 1, 300, 0},
      {"all a step holds every step, where a period is one step", 1, stepsEvery(1, 300), 160, 8, kFullSteps,
       9 * (300 - kFullSteps)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(quietGame());
    ConversationHost host{game, false, {}, {}};
    host.stepsPerDecision = c.stepsPerDecision;
    Conversation bot(host);
    bot.receive("NAME talker\n");
    bot.takeReplies();
    std::string said = "NOTE " + std::string(c.noteLength, 'n') + "\n";
    for (std::size_t i = 0; i < c.shapes; ++i) said += "DRAW CIRCLE 100 100 10 red\n";
    std::vector<std::string> replies;
    std::int64_t recordedSteps = 0, recordedCommands = 0;
    const auto stepOn = [&] {
      for (const GameEvent& e : game.step()) {
        if (e.type != GameEvent::Type::Decision || e.decision.kind != Decision::Kind::Note) continue;
        ++recordedSteps;
        recordedCommands += static_cast<std::int64_t>(e.decision.shapes.size()) + (e.decision.note.empty() ? 0 : 1);
      }
    };
    for (const std::int64_t step : c.noteSteps) {
      while (game.frame() < step) stepOn();
      bot.receive(said);
      for (std::string& line : linesOf(bot.takeReplies())) replies.push_back(std::move(line));
    }
    stepOn();  // the last notes go on record with their step
    EXPECT_EQ(recordedSteps, c.recordedSteps);
    const auto sent = static_cast<std::int64_t>(c.noteSteps.size() * (1 + c.shapes));
    EXPECT_EQ(recordedCommands + c.leftOut, sent) << "every command is either on record or counted";
    EXPECT_EQ(game.players()[0].stats.notesLeftOut, c.leftOut);
    const nlohmann::json stats = resultsJson(game)["players"][0]["stats"];
    if (c.leftOut > 0) {
      EXPECT_EQ(stats.value("notes_left_out", std::int64_t{-1}), c.leftOut);
    } else {
      EXPECT_FALSE(stats.contains("notes_left_out")) << "a results file reads as before";
    }
    const auto told = std::count(replies.begin(), replies.end(), "ERROR too many notes");
    EXPECT_EQ(told, c.leftOut > 0 ? 1 : 0);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "OK"), sent - told);
    EXPECT_EQ(bot.phase(), Conversation::Phase::Talking);
  }
}

}  // namespace
}  // namespace arena
