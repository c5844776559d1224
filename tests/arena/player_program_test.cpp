#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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
      {"./bot.py --level=3", "bot.py", "./bot.py --level=3"},  // an '=' after a space is the command's
      {"x_1-a.b=  python3 b.py  ", "x_1-a.b", "python3 b.py"},
      {"python3 /opt/bots/smart.py", "python3", "python3 /opt/bots/smart.py"},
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
  for (const char* text :
       {"", "   ", "bot=", "bot=   ", "a<b>=./x", "=./x", "much-too-long-a-label-for-the-table=./x"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parsePlayerProgram(text), std::invalid_argument);
  }
}

}  // namespace
}  // namespace arena
