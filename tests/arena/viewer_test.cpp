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
  writeViewerPage(base + ".jsonl", besideReplay(base + ".jsonl", ".html"));
  writeMassChart(base + ".jsonl", besideReplay(base + ".jsonl", ".svg"));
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
  EXPECT_THROW(writeViewerPage(path, path + ".html"), std::runtime_error);
  EXPECT_THROW(writeViewerPage(path + ".missing", path + ".html"), std::runtime_error);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace arena
