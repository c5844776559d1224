// A client's conversation with the game, held without a socket: what each line gets back,
// however the bytes are cut into receives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arena/protocol/conversation.h"
#include "arena/protocol/transcript.h"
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

}  // namespace
}  // namespace arena
