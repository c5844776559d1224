#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "arena/viewer/viewer.h"

namespace arena {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A name can be anything printable: it must never end the page's data or the chart's text.
TEST(Viewer, HostileNamesStayData) {
  const std::string base = testing::TempDir() + "viewer_test_replay";
  {
    std::ofstream replay(base + ".jsonl");
    replay << R"({"format":"arena-replay","version":1,"seed":3,"width":1000,"height":1000,"players":[]})" << '\n'
           << R"({"frame":0,"time":0,"clouds":[[1,"T",0,10,20,0,0,50],[2,"R",-1,30,40,1,1,2.5]],)"
           << R"("events":[{"type":"join","player":0,"cloud":1,"name":"</script><script>alert(1)</script>&","kind":"network"}]})"
           << '\n'
           << R"({"frame":5,"time":0.1,"clouds":[[1,"T",0,11,20,0,0,52.5]],"events":[{"type":"absorb","cloud":2,"by":1,"player":-1}]})"
           << '\n';
  }
  const ReplayFile replay = readReplay(base + ".jsonl");
  EXPECT_EQ(replay.warning, "");
  writeViewerPage(replay, besideReplay(base + ".jsonl", ".html"));
  writeMassChart(replay, besideReplay(base + ".jsonl", ".svg"));
  const std::string page = readAll(base + ".html");
  const std::string chart = readAll(base + ".svg");
  EXPECT_EQ(count(page, "</script>"), 2u);  // the page's own two script elements, nothing more
  EXPECT_NE(page.find(R"(\u003c/script>\u003cscript>alert(1)\u003c/script>&)"), std::string::npos);
  EXPECT_EQ(page.find("/*REPLAY*/"), std::string::npos);
  EXPECT_NE(chart.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;"), std::string::npos);
  EXPECT_EQ(count(chart, "<script"), 0u);
  EXPECT_NE(chart.find("<polyline"), std::string::npos);
  for (const char* extension : {".jsonl", ".html", ".svg"}) std::remove((base + extension).c_str());
}

TEST(Viewer, PagesGoBesideTheReplay) {
  EXPECT_EQ(besideReplay("out/replay-7.jsonl", ".html"), "out/replay-7.html");
  EXPECT_EQ(besideReplay("out.d/replay", ".svg"), "out.d/replay.svg");
  EXPECT_EQ(besideReplay("game", ".html"), "game.html");
}

TEST(Viewer, ABadReplayIsReportedNotDrawn) {
  const std::string path = testing::TempDir() + "viewer_test_not_a_replay.jsonl";
  { std::ofstream(path) << "{\"hello\":1}\n"; }
  EXPECT_THROW(readReplay(path), std::runtime_error);
  EXPECT_THROW(readReplay(path + ".missing"), std::runtime_error);
  std::remove(path.c_str());
}

// Lines are read with a bound, and every failure names the file and the line to blame.
// Only the last line may be cut short (a crash leaves it so): it is left out with a warning.
TEST(Viewer, ReplaysAreReadLineByLineWithinBounds) {
  const std::string header = R"({"format":"arena-replay","version":1,"seed":3,"width":100,"height":100,"players":[]})";
  const auto frame = [](int n) {
    return R"({"frame":)" + std::to_string(n) + R"(,"time":0,"clouds":[[1,"R",-1,10,20,0,0,2.5]],"events":[]})";
  };
  constexpr std::size_t kLimit = 200;  // bytes a line may take here: every good line above is shorter
  struct Case {
    const char* what;
    std::string text;
    std::size_t frames;   ///< read, when the replay is readable
    std::string message;  ///< part of the warning, or of the error when the replay is not readable
    bool readable;
  };
  const Case cases[] = {
      {"a whole replay", header + "\n" + frame(0) + "\n" + frame(5) + "\n", 2, "", true},
      {"a last line cut short", header + "\n" + frame(0) + "\n" + frame(5).substr(0, 30), 1,
       "line 3) is cut short: left out, the game ends at frame 0", true},
      {"a last line without its end but whole", header + "\n" + frame(0) + "\n" + frame(5), 2, "", true},
      {"a broken line in the middle", header + "\n" + frame(0).substr(0, 30) + "\n" + frame(5) + "\n", 0,
       "line 2 of ", false},
      {"a frame without its clouds", header + "\n" + frame(0) + "\n" + R"({"frame":5,"time":0,"events":[]})" + "\n", 0,
       "line 3 of ", false},
      {"a line over the bound", header + "\n" + std::string(kLimit + 1, ' ') + frame(0) + "\n", 0,
       "line 2 of ", false},
      {"a line over the bound without an end", header + "\n" + std::string(3 * kLimit, 'x'), 0, "line 2 of ", false},
      {"bytes that are no text", header + "\n" + std::string(8, '\0') + "\n", 0, "line 2 of ", false},
      {"no header", frame(0) + "\n", 0, "is not an arena replay", false},
      {"nothing", "", 0, "no replay in ", false},
  };
  const std::string path = testing::TempDir() + "viewer_test_lines.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path, std::ios::binary) << c.text; }
    try {
      const ReplayFile replay = readReplay(path, kLimit);
      EXPECT_TRUE(c.readable);
      EXPECT_EQ(replay.frames.size(), c.frames);
      if (c.message.empty()) {
        EXPECT_EQ(replay.warning, "");
      } else {
        EXPECT_NE(replay.warning.find(c.message), std::string::npos) << replay.warning;
        EXPECT_NE(replay.warning.find(path), std::string::npos) << replay.warning;
      }
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_FALSE(c.readable) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace arena
