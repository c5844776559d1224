// The fast mode's progress line: when it is shown, what it says, and how it is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arena/tournament/progress.h"

namespace arena {
namespace {

TEST(Progress, ShownOnATerminalOrWhenAsked) {
  struct Case {
    const char* name;
    bool terminal;
    std::optional<double> asked;
    std::optional<double> every;
  };
  const std::vector<Case> cases = {
      {"a terminal, by default", true, std::nullopt, kFewestProgressSeconds},
      {"a pipe or file, by default: nothing", false, std::nullopt, std::nullopt},
      {"asked for, into a pipe", false, 5.0, 5.0},
      {"asked for, on a terminal", true, 2.0, 2.0},
      {"asked for too often: a few times a second at most", false, 0.01, kFewestProgressSeconds},
      {"--progress 0: none, even on a terminal", true, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progressEvery(c.terminal, c.asked), c.every);
  }
}

TEST(Progress, Texts) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {progressText(0, 40, 0), "games 0/40 (0%)"},
      {progressText(12, 40, 1.5), "games 12/40 (30%), 8.0 games/s, about 3.5 s left"},
      {progressText(1, 3, 20), "games 1/3 (33%), 0.1 games/s, about 40 s left"},
      {progressText(40, 40, 5), "games 40/40 (100%), 8.0 games/s, about 0.0 s left"},
      {finalProgressText(40, 5), "40 games in 5.0 s, 8.0 games/s"},
      {durationText(0.44), "0.4 s"},
      {durationText(42.2), "42 s"},
      {durationText(185), "3 min 05 s"},
      {durationText(7620), "2 h 07 min"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

std::string written(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    all.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "a last line without its end";
  return all;
}

// Into a pipe or file: one line each time, prefixed like the arena's other messages.
TEST(Progress, LineByLine) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressLine progress(file, 3, false, 0);  // no wait: every game is told
  progress.start();
  for (int i = 0; i < 3; ++i) progress.gameDone();
  progress.finish();
  const std::vector<std::string> all = lines(written(file));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "arena: games 0/3 (0%)");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(all[i].rfind("arena: games " + std::to_string(i) + "/3 (", 0), 0u) << all[i];
  EXPECT_EQ(all[4].rfind("arena: 3 games in ", 0), 0u) << all[4];
}

// On a terminal: one line rewritten, ended only by the last; games between lines are counted.
TEST(Progress, InPlace) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressLine progress(file, 4, true, 1e9);  // nothing between the first line and the last
  progress.start();
  for (int i = 0; i < 4; ++i) progress.gameDone();
  progress.finish();
  const std::string text = written(file);
  EXPECT_EQ(text.rfind("\rarena: games 0/4 (0%)\rarena: 4 games in ", 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

std::vector<std::string> rewrites(const std::string& text) {
  std::vector<std::string> shown;
  for (std::size_t at = text.find('\r'); at != std::string::npos;) {
    const std::size_t next = text.find('\r', at + 1);
    shown.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return shown;
}

TEST(Progress, InPlaceWipesALongerLineBefore) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressLine progress(file, 2, true, 0);
  progress.gameDone();
  progress.gameDone();  // "games 2/2 (100%), ... left": longer than the last line
  progress.finish();
  const std::vector<std::string> shown = rewrites(written(file));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].rfind("arena: games 2/2 (100%), ", 0), 0u) << shown[1];
  EXPECT_EQ(shown[2].rfind("arena: 2 games in ", 0), 0u) << shown[2];
  EXPECT_EQ(shown[2].back(), '\n');
  EXPECT_GE(shown[2].size() - 1, shown[1].size());
}

// A tournament that stops ends the line, so that the message after it stands alone.
TEST(Progress, InterruptedInPlace) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressLine progress(file, 2, true, 0);
  progress.start();
  progress.interrupt();
  EXPECT_EQ(written(file), "\rarena: games 0/2 (0%)\n");
}

}  // namespace
}  // namespace arena
