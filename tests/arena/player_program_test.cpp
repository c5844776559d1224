#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "arena/programs/player_program.h"

namespace arena {
namespace {

TEST(PlayerProgram, LabelsAndCommands) {
  const struct {
    const char* text;
    const char* label;
    const char* command;
  } cases[] = {
      {"build/driver/zephy", "zephy", "build/driver/zephy"},
      {"bot=./my_bot.py --fast", "bot", "./my_bot.py --fast"},
      {"./bot --level=3", "bot", "./bot --level=3"},  // an '=' after a space is the command's
      {"x_1-a.b=  python3 b.py  ", "x_1-a.b", "python3 b.py"},
      // Named after the file the interpreter runs, without its extension.
      {"python3 /opt/bots/smart.py", "smart", "python3 /opt/bots/smart.py"},
      {"python3.11 -u bots/a.py --fast", "a", "python3.11 -u bots/a.py --fast"},
      {"node jsbot.js", "jsbot", "node jsbot.js"},
      {"/usr/bin/env python3 b.py", "b", "/usr/bin/env python3 b.py"},
      {"java -jar kit.jar", "kit", "java -jar kit.jar"},
      {"./bot.py --level=3", "bot", "./bot.py --level=3"},
      // A Windows path is named after its file too, without the .exe.
      {"C:\\bots\\zephy.exe", "zephy", "C:\\bots\\zephy.exe"},
      {"bots\\my.exe.exe -q", "my.exe", "bots\\my.exe.exe -q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PlayerProgram program = parsePlayerProgram(c.text);
    EXPECT_EQ(program.label, c.label);
    EXPECT_EQ(program.command, c.command);
  }
}

TEST(PlayerProgram, RefusesWhatCannotBeRunOrNamed) {
  for (const char* text : {"", "   ", "bot=", "bot=   ", "a<b>=./x", "=./x", "much-too-long-a-label-for-the-table=./x",
                           "python3 -c print(1)",
                           // A terminal obeys these: a new title, a cleared screen (C1's CSI too).
                           "bot=./x \x1b]0;owned\x07", "./x\x1b[2J", "./x \xc2\x9b\x32J", "bot=./x\n./y", "./x\x7f"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parsePlayerProgram(text), std::invalid_argument);
  }
}

// Text a terminal would obey is shown, byte by byte; anything else, UTF-8 and tabs among it,
// as it is.
TEST(PlayerProgram, ControlCharactersArePrintedAsBytes) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"./bot --x=1\tgrün", "./bot --x=1\tgrün"},
      {"a\x1b]0;owned\x07"
       "b",
       "a\\x1b]0;owned\\x07b"},
      {"\xc2\x9b"
       "2J \xc2\xa0",
       "\\xc2\\x9b"
       "2J \xc2\xa0"},  // C1's CSI, then a no-break space
      {"end\xc2", "end\xc2"},
      {"\x7f\n", "\\x7f\\x0a"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
  try {
    parsePlayerProgram("bot=./x\x1b[2J");
    ADD_FAILURE() << "taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "'bot=./x\\x1b[2J' holds a control character at byte 7: a command is plain text");
  }
}

TEST(PlayerProgram, TwoProgramsOfOneLabelAreRefusedWithTheWayOut) {
  const struct {
    std::vector<const char*> players;
    const char* refusal;  ///< nullptr: accepted
  } cases[] = {
      {{"python3 a.py", "python3 b.py"}, nullptr},
      {{"python3 x/a.py", "python3 y/a.py"}, "both be labelled 'a'"},
      {{"bot=./one", "bot=./two"}, "give each a label of its own, as in --player 'bot-2=./two'"},
      {{"build/driver/zephy", "zephy-2=build/driver/zephy"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<PlayerProgram> programs;
    for (const char* p : c.players) programs.push_back(parsePlayerProgram(p));
    SCOPED_TRACE(c.players.back());
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(refuseSharedLabels(programs));
      continue;
    }
    try {
      refuseSharedLabels(programs);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace arena
