#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/live/live_http.h"
#include "arena/record/page_arrays.h"
#include "arena/record/replay_format.h"
#include "arena/sim/game.h"
#include "arena/record/replay_writer.h"
#include "arena/record/results.h"
#include "arena/record/story.h"
#include "arena/viewer/packed.h"
#include "arena/viewer/viewer.h"

namespace arena {
namespace {

// The SVG's tags that begin with `open`, each up to its '>'.
std::vector<std::string> tagsOf(const std::string& svg, const std::string& open) {
  std::vector<std::string> tags;
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    tags.push_back(svg.substr(at, svg.find('>', at) - at));
  }
  return tags;
}

// The value of a tag's attribute, or "" when it has none.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return tag.substr(start, tag.find('"', start) - start);
}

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
  EXPECT_EQ(count(page, "</script>"), 3u);  // the page's own three script elements, nothing more
  // The name is in the packed data, whole, and only there.
  const std::string open = R"(<script type="text/plain" id="replay" data-form="gzip-base64">)";
  const std::size_t from = page.find(open) + open.size();
  ASSERT_NE(from, std::string::npos + open.size());
  const nlohmann::json data =
      nlohmann::json::parse(unpackFromPage(std::string_view(page).substr(from, page.find('<', from) - from)));
  EXPECT_EQ(data["players"][0]["name"], "</script><script>alert(1)</script>&");
  EXPECT_EQ(page.find("alert(1)"), std::string::npos);
  EXPECT_EQ(page.find("/*REPLAY*/"), std::string::npos);
  EXPECT_EQ(page.find("/*ARRAYS*/"), std::string::npos);
  EXPECT_NE(chart.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;"), std::string::npos);
  EXPECT_EQ(count(chart, "<script"), 0u);
  EXPECT_NE(chart.find("<polyline"), std::string::npos);
  for (const char* extension : {".jsonl", ".html", ".svg"}) std::remove((base + extension).c_str());
}

// The page's data packed and unpacked again is itself, whatever it holds; what was not
// packed so is refused, not misread.
TEST(Viewer, PackedDataComesBackWhole) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  for (const std::string& text : {std::string(), std::string("x"), std::string("ab"), std::string(100000, 'z'),
                                  everyByte, std::string(R"({"name":"</script>ü"})")}) {
    const std::string packed = packForPage(text);
    EXPECT_EQ(packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(packed.size() % 4, 0u);
    EXPECT_EQ(unpackFromPage(packed), text);
  }
  const std::string packed = packForPage("a whole replay");
  for (const std::string& bad : {std::string("not base64!"), std::string("QUJD"), packed.substr(0, packed.size() - 8)}) {
    EXPECT_THROW(unpackFromPage(bad), std::runtime_error) << bad;
  }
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
// A replay beyond what a game makes (too deep, too many values, players or clouds, players
// numbered out of turn, frames out of order) is refused before its page is made. A file and
// a stream of the same bytes are read alike.
TEST(Viewer, ReplaysAreReadLineByLineWithinBounds) {
  const std::string header = R"({"format":"arena-replay","version":1,"seed":3,"width":100,"height":100,"players":[]})";
  const auto frame = [](int n) {
    return R"({"frame":)" + std::to_string(n) + R"(,"time":0,"clouds":[[1,"R",-1,10,20,0,0,2.5]],"events":[]})";
  };
  const auto headerOf = [](std::size_t players) {
    std::string text = R"({"format":"arena-replay","version":2,"seed":3,"width":100,"height":100,"players":[)";
    for (std::size_t id = 0; id < players; ++id) {
      text += (id == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) + R"(,"name":"idle","kind":"idle"})";
    }
    return text + "]}";
  };
  const auto cloudsFrame = [](std::size_t clouds) {
    std::string text = R"({"frame":0,"time":0,"events":[],"clouds":[)";
    for (std::size_t id = 0; id < clouds; ++id) text += (id == 0 ? "" : ",") + std::string(R"([1,"R",-1,1,1,0,0,1])");
    return text + "]}";
  };
  const auto joinFrame = [](int step, int player) {
    return R"({"frame":)" + std::to_string(step) + R"(,"time":0,"clouds":[],"events":[{"type":"join","player":)" +
           std::to_string(player) + R"(,"cloud":1,"name":"n","kind":"network"}]})";
  };
  std::string manyValues = R"({"frame":0,"time":0,"clouds":[],"events":[)";
  for (std::size_t i = 0; i < kMaxReplayLineValues; ++i) manyValues += "0,";
  manyValues += "0]}";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Version 3: a cloud is born once, then moved and changed frame by frame.
  const std::string header3 = R"({"format":"arena-replay","version":3,"seed":3,"width":100,"height":100,"players":[]})";
  const auto frame3 = [](int n, const std::string& news) {
    return R"({"frame":)" + std::to_string(n) + R"(,"time":0,"events":[],)" + news + "}";
  };
  const std::string born = frame3(0, R"("gone":[],"moves":[],"changes":[],"born":[[1,"R",-1,10,20,0,0,2.5]])");
  constexpr std::size_t kLimit = 200;  // bytes a line may take here: every good line above is shorter
  struct Case {
    const char* what;
    std::string text;
    std::size_t frames;   ///< read, when the replay is readable
    std::string message;  ///< part of the warning, or of the error when the replay is not readable
    bool readable;
    std::size_t maxLine = kLimit;
    std::string why = "";  ///< also part of the error: the bound or the rule the line breaks
  };
  const Case cases[] = {
      {"a whole replay", header + "\n" + frame(0) + "\n" + frame(5) + "\n", 2, "", true},
      {"a last line cut short", header + "\n" + frame(0) + "\n" + frame(5).substr(0, 30), 1,
       "line 3) is cut short: left out, the game ends at frame 0", true},
      {"a last line without its end but whole", header + "\n" + frame(0) + "\n" + frame(5), 2, "", true},
      {"players who join in turn", headerOf(2) + "\n" + joinFrame(0, 2) + "\n" + joinFrame(5, 3) + "\n", 2, "", true,
       kMaxReplayLine},
      {"a broken line in the middle", header + "\n" + frame(0).substr(0, 30) + "\n" + frame(5) + "\n", 0, "line 2 of ",
       false},
      {"a frame without its clouds", header + "\n" + frame(0) + "\n" + R"({"frame":5,"time":0,"events":[]})" + "\n", 0,
       "line 3 of ", false},
      {"a line over the bound", header + "\n" + std::string(kLimit + 1, ' ') + frame(0) + "\n", 0, "line 2 of ", false},
      {"a line over the bound without an end", header + "\n" + std::string(3 * kLimit, 'x'), 0, "line 2 of ", false},
      {"bytes that are no text", header + "\n" + std::string(8, '\0') + "\n", 0, "line 2 of ", false},
      {"a decision that names a cloud by anything but its id",
       header + "\n" + frame(0) + "\n" +
           R"({"frame":5,"time":0,"clouds":[],"events":[{"type":"decision","player":0,"step":5,"kind":"chase","target":"x"}]})" +
           "\n",
       0, "line 3 of ", false},
      {"a decision with a wind that is no pair",
       header + "\n" +
           R"({"frame":0,"time":0,"clouds":[],"events":[{"type":"decision","player":0,"step":0,"kind":"drift","wind":[1]}]})" +
           "\n",
       0, "line 2 of ", false},
      {"a note that is not plain text",
       header + "\n" +
           R"({"frame":0,"time":0,"clouds":[],"events":[{"type":"decision","player":0,"step":0,"kind":"note","note":"a\tb"}]})" +
           "\n",
       0, "line 2 of ", false},
      {"a shape short of its numbers",
       header + "\n" +
           R"({"frame":0,"time":0,"clouds":[],"events":[{"type":"decision","player":0,"step":0,"kind":"note","shapes":[["line",null,1,2,3]]}]})" +
           "\n",
       0, "line 2 of ", false},
      {"a shape in a colour no bot may name",
       header + "\n" +
           R"({"frame":0,"time":0,"clouds":[],"events":[{"type":"decision","player":0,"step":0,"kind":"note","shapes":[["cross","pink",1,2]]}]})" +
           "\n",
       0, "line 2 of ", false, kMaxReplayLine},
      {"no header", frame(0) + "\n", 0, "is not an arena replay", false},
      {"nothing", "", 0, "no replay in ", false},
      {"a frame nested 100,000 deep", header + "\n" + deep + "\n" + frame(0) + "\n", 0, "line 2 of ", false,
       kMaxReplayLine, "nests deeper than 16"},
      {"a header nested 100,000 deep", deep + "\n", 0, "nests deeper than 16: not a replay line", false, kMaxReplayLine},
      {"a header longer than any game's", header + std::string(kMaxReplayHeader, ' ') + "\n" + frame(0) + "\n", 0,
       "line 1 of ", false, kMaxReplayLine, "is longer than " + std::to_string(kMaxReplayHeader) + " bytes"},
      {"a header of more players than a game seats", headerOf(kMostPlayers + 1) + "\n" + frame(0) + "\n", 0,
       "line 1 of ", false, kMaxReplayLine,
       "the header seats " + std::to_string(kMostPlayers + 1) + " players, more than a game does"},
      {"a header's player numbered beyond it", headerOf(1).replace(headerOf(1).find(R"("id":0)"), 6, R"("id":7)") + "\n",
       0, "player 7 in a header of 1 players", false, kMaxReplayLine},
      {"a frame of more clouds than a world holds", header + "\n" + cloudsFrame(kMostClouds + 1) + "\n", 0,
       "line 2 of ", false, kMaxReplayLine, std::to_string(kMostClouds + 1) + " clouds, more than a world holds"},
      {"a frame of more values than the largest world's", header + "\n" + manyValues + "\n", 0,
       "holds more than " + std::to_string(kMaxReplayLineValues) + " values", false, kMaxReplayLine},
      {"a player who joins out of turn", headerOf(2) + "\n" + joinFrame(0, 3) + "\n", 0, "line 2 of ", false,
       kMaxReplayLine, "player 3 joins after 2 players"},
      {"frames out of order", header + "\n" + frame(5) + "\n" + frame(0) + "\n", 0, "frame 0 after frame 5", false},
      {"a step that is no whole number", header + "\n" + R"({"frame":0.5,"time":0,"clouds":[],"events":[]})" + "\n", 0,
       "line 2 of ", false},
      {"a time of infinity",
       header + "\n" + R"({"frame":0,"time":1e400,"clouds":[],"events":[]})" + "\n" + frame(5) + "\n", 0, "line 2 of ",
       false},
      {"a cloud at NaN",
       header + "\n" + R"({"frame":0,"time":0,"clouds":[[1,"R",-1,NaN,1,0,0,1]],"events":[]})" + "\n" + frame(5) + "\n",
       0, "line 2 of ", false},
      {"a cloud of no kind", header + "\n" + R"({"frame":0,"time":0,"clouds":[[1,"X",-1,1,1,0,0,1]],"events":[]})" + "\n",
       0, "line 2 of ", false},
      {"version 3: born, moved, changed and gone",
       header3 + "\n" + born + "\n" + frame3(5, R"("gone":[],"moves":[150,-5],"changes":[[1,7,3]],"born":[])") + "\n" +
           frame3(10, R"("gone":[1],"moves":[],"changes":[],"born":[])") + "\n",
       3, "", true},
      {"version 3: a cloud gone that was not there",
       header3 + "\n" + frame3(0, R"("gone":[4],"moves":[],"changes":[],"born":[])") + "\n", 0, "line 2 of ", false,
       kLimit, "cloud 4 is gone, and was not there"},
      {"version 3: moves that do not match the clouds",
       header3 + "\n" + born + "\n" + frame3(5, R"("gone":[],"moves":[1],"changes":[],"born":[])") + "\n", 0,
       "line 3 of ", false, kLimit, "1 moves for 1 clouds of 2 each"},
      {"version 3: a cloud born twice",
       header3 + "\n" + born + "\n" +
           frame3(5, R"("gone":[],"moves":[0,0],"changes":[],"born":[[1,"R",-1,1,1,0,0,1]])") + "\n",
       0, "line 3 of ", false, kLimit, "cloud 1 is born, and was there already"},
      {"version 3: a change of a cloud not there",
       header3 + "\n" + born + "\n" + frame3(5, R"("gone":[],"moves":[0,0],"changes":[[2,7,1]],"born":[])") + "\n", 0,
       "line 3 of ", false, kLimit, "a change of cloud 2, which is not there"},
      {"version 3: a change of what a cloud never changes (its kind)",
       header3 + "\n" + born + "\n" + frame3(5, R"("gone":[],"moves":[0,0],"changes":[[1,1,"T"]],"born":[])") + "\n", 0,
       "line 3 of ", false, kLimit, "is not a replay line"},
      {"version 3: a frame with every cloud whole, as version 2 wrote it", header3 + "\n" + frame(0) + "\n", 0,
       "line 2 of ", false, kLimit, "is not a replay line"},
      {"a header of version 0, which names no format",
       R"({"version":0,"seed":3,"width":1,"height":1,"players":[]})"
       "\n",
       0, "is not an arena replay", false},
      {"a version newer than this arena reads",
       R"({"format":"arena-replay","version":)" + std::to_string(replay::kVersion + 1) +
           R"(,"seed":3,"width":100,"height":100,"players":[]})"
           "\n",
       0,
       "is a replay of version " + std::to_string(replay::kVersion + 1) + ", newer than this arena reads (" +
           std::to_string(replay::kVersion) + ")",
       false},
  };
  const std::string path = testing::TempDir() + "viewer_test_lines.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path, std::ios::binary) << c.text; }
    std::istringstream stream(c.text);
    std::vector<std::string> outcomes;  // from the file, then from the stream
    for (const bool fromFile : {true, false}) {
      try {
        const ReplayFile replay = fromFile ? readReplay(path, c.maxLine) : readReplay(stream, path, c.maxLine);
        EXPECT_TRUE(c.readable);
        EXPECT_EQ(replay.frames.size(), c.frames);
        if (c.message.empty()) {
          EXPECT_EQ(replay.warning, "");
        } else {
          EXPECT_NE(replay.warning.find(c.message), std::string::npos) << replay.warning;
          EXPECT_NE(replay.warning.find(path), std::string::npos) << replay.warning;
        }
        const nlohmann::json frames = replay.frames;
        outcomes.push_back(replay.header.dump() + frames.dump() + replay.warning);
      } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_FALSE(c.readable) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        outcomes.push_back(message);
      }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
  }
  std::remove(path.c_str());
}

using nlohmann::json;

// Four network players in an empty world: "rash" blows itself into "calm", then, once it is
// gone, "hasty" into "zephy", and "late" joins in between. The game, its replay at path.
Game playMeetings(const std::string& path) {
  GameSettings settings;
  settings.width = settings.height = 400;
  settings.rainClouds = 0;
  settings.durationSeconds = 1000;
  settings.seed = 2;  // where the pairs meet as planned, and nobody else
  Game game(settings);
  for (const char* name : {"rash", "calm", "hasty", "zephy"}) EXPECT_TRUE(game.join(name, Controller::Network));
  const auto charge = [&game](int from, int to) {
    const ArenaCloud& a = *game.world().find(game.players()[static_cast<std::size_t>(from)].cloud);
    const ArenaCloud& b = *game.world().find(game.players()[static_cast<std::size_t>(to)].cloud);
    const double dx = double{b.x} - a.x, dy = double{b.y} - a.y, d = std::hypot(dx, dy);
    EXPECT_FALSE(game.wind(from, {static_cast<float>(20 * dx / d), static_cast<float>(20 * dy / d)}));
  };
  ReplayWriter writer(path, game, 5);
  writer.record(game, game.takeEvents());
  charge(0, 1);
  int afterwards = 0;
  for (int step = 0; step < 5000 && afterwards < 40; ++step) {
    if (game.players().size() == 4 && !game.players()[0].alive) {
      EXPECT_TRUE(game.join("late", Controller::Network));
      charge(2, 3);
    }
    writer.record(game, game.step());
    if (!game.players()[2].alive) ++afterwards;
  }
  writer.finish(game, game.takeEvents());
  EXPECT_TRUE(writer.ok());
  return game;
}

// The frame index of the first frame at or after a step, as the page is told it.
std::size_t frameAtOrAfter(const json& frames, std::int64_t step) {
  std::size_t i = 0;
  while (i < frames.size() && frames[i][page::kFrameStep].get<std::int64_t>() < step) ++i;
  return i;
}

// The page hears who was absorbed, by whom and when from the replay, as the results tell it:
// not from masses (a late joiner is no absorbed player before it joins).
TEST(Viewer, ThePageTellsAPlayedGameAsTheResultsDo) {
  const std::string base = testing::TempDir() + "viewer_test_played";
  const Game game = playMeetings(base + ".jsonl");
  const auto& players = game.players();
  ASSERT_EQ(players.size(), 5u);
  ASSERT_FALSE(players[0].alive);
  ASSERT_EQ(players[0].absorbedBy, "calm");
  ASSERT_FALSE(players[2].alive);
  ASSERT_EQ(players[2].absorbedBy, "zephy");
  ASSERT_LT(players[0].absorbedAt, players[2].absorbedAt);
  ASSERT_TRUE(players[1].alive && players[3].alive && players[4].alive);

  const ReplayFile replay = readReplay(base + ".jsonl");
  EXPECT_EQ(replay.header["version"], replay::kVersion);
  const json data = viewerData(replay);
  const json results = resultsJson(game);
  EXPECT_EQ(data["results"], results);
  EXPECT_EQ(data["cut"], nullptr);
  const json& frames = data["frames"];
  ASSERT_EQ(data["players"].size(), players.size());
  ASSERT_EQ(results["players"].size(), players.size());
  for (const json& r : results["players"]) {
    const json& p = data["players"][r["id"].get<std::size_t>()];
    SCOPED_TRACE(p.dump());
    EXPECT_EQ(p["name"], r["name"]);
    EXPECT_EQ(p["kind"], r["kind"]);
    EXPECT_EQ(p["zephy"], r["name"] == "zephy");
    EXPECT_EQ(p["absorbed"].is_null(), r["survived"].get<bool>());
    if (r["survived"].get<bool>()) {
      EXPECT_EQ(p["absorbed_by"], nullptr);
      EXPECT_EQ(p["absorbed_at"], nullptr);
    } else {
      EXPECT_EQ(p["absorbed_by"], r["absorbed_by"]);
      EXPECT_EQ(p["absorbed_at"], r["absorbed_at"]);
      const double step = r["absorbed_at"].get<double>() / data["step_seconds"].get<double>();
      EXPECT_EQ(p["absorbed"], frameAtOrAfter(frames, std::llround(step) + 1));
    }
    EXPECT_EQ(p["leave"], nullptr);
  }
  // The latest absorbed stands higher: the places follow the same times.
  EXPECT_LT(results["players"][3]["place"], results["players"][4]["place"]);
  EXPECT_EQ(results["players"][3]["id"], 2);
  EXPECT_EQ(results["players"][4]["id"], 0);

  // The late joiner: in no frame before its join, in every one after, never absorbed.
  const json& late = data["players"][4];
  const std::size_t join = late["join"].get<std::size_t>();
  EXPECT_GT(join, 0u);
  EXPECT_GE(join, data["players"][0]["absorbed"].get<std::size_t>());  // it joins once rash is taken
  for (std::size_t i = 0; i < frames.size(); ++i) {
    bool present = false;
    for (const json& c : frames[i][page::kFrameClouds]) {
      present = present || (c[page::kCloudKind] == replay::kThunderstorm && c[page::kCloudOwner] == 4);
    }
    EXPECT_EQ(present, i >= join) << "frame " << i;
  }

  // The log: every join, the two absorptions in order, with who took whom and where.
  std::vector<std::string> log;
  int winds = 0;
  for (const json& e : data["events"]) {
    if (e["type"] == "wind") {
      EXPECT_NEAR(e["size"].get<double>(), 20, 0.002);  // of the replay's wx and wy, to 0.001 each
      ++winds;
      continue;
    }
    log.push_back(e["type"].get<std::string>() + " " + e["player"].dump() +
                  (e["type"] == "absorb" ? " by " + e["by"].dump() + " " + e["by_name"].get<std::string>() : ""));
    EXPECT_TRUE(e.contains("x") && e.contains("y")) << e.dump();
    const json& frame = frames[e["i"].get<std::size_t>()];
    EXPECT_LE(e["t"].get<double>(), frame[page::kFrameTime].get<double>() + 1e-9) << e.dump();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"join 0", "join 1", "join 2", "join 3", "absorb 0 by 1 calm", "join 4",
                                           "absorb 2 by 3 zephy"}));
  EXPECT_EQ(winds, 2);

  // The chart: a line from each player's join to its absorption, and nothing at 0 around it.
  writeMassChart(replay, base + ".svg");
  const std::string chart = readAll(base + ".svg");
  std::vector<std::vector<std::pair<double, double>>> points(players.size());
  for (const std::string& line : tagsOf(chart, "<polyline data-player=")) {
    std::istringstream in(attribute(line, "points"));
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) points[std::stoul(attribute(line, "data-player"))].emplace_back(x, y);
  }
  const std::size_t end = frames.size();
  const std::size_t expected[] = {data["players"][0]["absorbed"].get<std::size_t>() + 1, end,
                                  data["players"][2]["absorbed"].get<std::size_t>() + 1, end, end - join};
  for (std::size_t p = 0; p < players.size(); ++p) EXPECT_EQ(points[p].size(), expected[p]) << "player " << p;
  ASSERT_FALSE(points[0].empty() || points[2].empty() || points[4].empty());
  EXPECT_LT(points[0].back().first, points[4].front().first);  // rash is gone before late comes
  EXPECT_LT(points[4].front().first, points[2].back().first);
  EXPECT_NE(chart.find(R"(data-player="3" fill="none" stroke=")" + std::string(kPalette[3]) + R"(" stroke-width="3")"),
            std::string::npos);  // the zephy's line stands out
  for (const char* extension : {".jsonl", ".svg"}) std::remove((base + extension).c_str());
}

// Replays written by hand: what the page is told of a version 1 replay, of a version 2 one
// with its results, of one cut short in its results line, and of the same game in version 3.
TEST(Viewer, WhatThePageIsToldOfAReplay) {
  // The same game in each version; version 3 writes a cloud whole only when it is born.
  const auto replayOf = [](int version) {
    const bool v2 = version >= 2, v3 = version == 3;
    return R"({"format":"arena-replay","version":)" + std::to_string(version) +
           R"(,"seed":3,"width":100,"height":100,"step_seconds":0.02,"players":[{"id":0,"name":"zephy-1","kind":"zephy"},{"id":1,"name":"tiny","kind":"idle"}]})"
           "\n" +
           (v3 ? R"({"frame":0,"time":0,"gone":[],"moves":[],"changes":[],"born":[[1,"T",0,10,10,0,0,50],[2,"T",1,50,50,0,0,0.002],[5,"R",-1,80,80,0,0,3]],"events":[)"
               : R"({"frame":0,"time":0,"clouds":[[1,"T",0,10,10,0,0,50],[2,"T",1,50,50,0,0,0.002],[5,"R",-1,80,80,0,0,3]],"events":[)") +
           R"({"type":"join","player":0,"cloud":1,"name":"zephy-1","kind":"zephy"},{"type":"join","player":1,"cloud":2,"name":"tiny","kind":"idle"}]})"
           "\n" +
           (v3 ? R"({"frame":5,"time":0.1,"gone":[],"moves":[0,0,0,0,0,0],"changes":[],"born":[[3,"T",2,30,30,0,0,20]],)"
               : R"({"frame":5,"time":0.1,"clouds":[[1,"T",0,10,10,0,0,50],[2,"T",1,50,50,0,0,0.002],[5,"R",-1,80,80,0,0,3],[3,"T",2,30,30,0,0,20]],)") +
           R"("events":[{"type":"join","player":2,"cloud":3,"name":"zephy","kind":"network")" +
           (v3 ? R"(,"contestant":true)" : "") + "}]}\n" +
           (v3 ? R"({"frame":10,"time":0.2,"gone":[3,5],"moves":[200,200,0,0],"changes":[[1,7,63]],"born":[[6,"R",-1,5,5,0,0,10]],"events":[)"
               : R"({"frame":10,"time":0.2,"clouds":[[1,"T",0,12,12,0,0,63],[2,"T",1,50,50,0,0,0.002],[6,"R",-1,5,5,0,0,10]],"events":[)") +
           R"({"type":"wind","player":0,"cloud":1,"wx":6,"wy":8,"rain":6},{"type":"wind","player":0,"cloud":1,"wx":0.3,"wy":0.4,"rain":7},)"
           R"({"type":"absorb","cloud":3,"by":1,"player":2)" +
           (v2 ? R"(,"by_player":0,"by_name":"zephy-1","step":8)" : "") +
           R"(},{"type":"absorb","cloud":5,"by":1,"player":-1)" +
           (v2 ? R"(,"by_player":0,"by_name":"zephy-1","step":9)" : "") + "}" +
           // Decisions: one of step 9, and one of step 4 worked out too late for its frame.
           (v2 ? R"(,{"type":"decision","player":0,"step":9,"kind":"chase","wind":[6,8],"target":5,"time":1.5,"aim":[80,80],"refused":[[3,2.5,7]],"refused_courses":9})"
                 R"(,{"type":"decision","player":2,"step":4,"kind":"wait","wind":[1,0],"check":"mismatch","arrived":[2,0]})"
               : "") +
           "]}\n" +
           (v2 ? R"({"results":{"seed":3,"players":[{"id":0,"place":1}]}})"
                 "\n"
               : "");
  };
  struct Case {
    const char* what;
    std::string text;
    double absorbedAt;  ///< of player 2
    json results;
    json cut;
  };
  const std::string whole = replayOf(2);
  const Case cases[] = {
      {"version 1", replayOf(1), 0.2, nullptr, nullptr},
      {"version 2", whole, 8 * 0.02, json::parse(R"({"seed":3,"players":[{"id":0,"place":1}]})"), nullptr},
      {"version 3", replayOf(3), 8 * 0.02, json::parse(R"({"seed":3,"players":[{"id":0,"place":1}]})"), nullptr},
      {"version 2 cut in its results", whole.substr(0, whole.size() - 20), 8 * 0.02, nullptr,
       json{{"line", 5}, {"frame", 2}}},
  };
  const std::string path = testing::TempDir() + "viewer_test_told.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path, std::ios::binary) << c.text; }
    const ReplayFile replay = readReplay(path);
    const json data = viewerData(replay);
    EXPECT_EQ(data["results"], c.results);
    EXPECT_EQ(data["cut"], c.cut);
    EXPECT_EQ(data["step_seconds"], 0.02);
    const json expectedPlayers = json::parse(R"([
      {"id":0,"name":"zephy-1","kind":"zephy","zephy":true,"join":0,"leave":null,"absorbed":null,"absorbed_by":null,"absorbed_at":null,"cloud":1},
      {"id":1,"name":"tiny","kind":"idle","zephy":false,"join":0,"leave":null,"absorbed":null,"absorbed_by":null,"absorbed_at":null,"cloud":2},
      {"id":2,"name":"zephy","kind":"network","zephy":true,"join":1,"leave":null,"absorbed":2,"absorbed_by":"zephy-1","absorbed_at":null,"cloud":3}])");
    json players = data["players"];
    ASSERT_EQ(players.size(), 3u);
    EXPECT_DOUBLE_EQ(players[2]["absorbed_at"].get<double>(), c.absorbedAt);
    players[2]["absorbed_at"] = nullptr;
    // A program the game was played for, where its join says so (version 3's network zephy).
    EXPECT_EQ(players[2].value("contestant", false), c.text.find(R"("contestant":true)") != std::string::npos);
    players[2].erase("contestant");
    EXPECT_EQ(players, expectedPlayers);
    // Events: the ownerless rain's absorption and the small wind are left out.
    json events = data["events"];
    ASSERT_EQ(events.size(), 5u);
    EXPECT_DOUBLE_EQ(events[4]["t"].get<double>(), c.absorbedAt);
    events[4].erase("t");
    EXPECT_EQ(events, json::parse(R"([
      {"i":0,"t":0,"type":"join","player":0,"x":10,"y":10},
      {"i":0,"t":0,"type":"join","player":1,"x":50,"y":50},
      {"i":1,"t":0.1,"type":"join","player":2,"x":30,"y":30},
      {"i":2,"t":0.2,"type":"wind","player":0,"size":10,"x":12,"y":12},
      {"i":2,"type":"absorb","player":2,"by":0,"by_name":"zephy-1","x":30,"y":30}])"));
    // Each decision stands at the frame of the world it looked at (the last at or before its
    // step), and not before its player's join: player 2 joined at frame 1 and decided on the
    // world of step 4, shown at frame 0.
    EXPECT_EQ(data["decisions"], json::parse(c.results.is_null() && c.cut.is_null() ? "[]" : R"([
      {"i":1,"player":0,"kind":"chase","wind":[6,8],"target":5,"time":1.5,"aim":[80,80],"refused":[[3,2.5,7]],"refused_courses":9},
      {"i":1,"player":2,"kind":"wait","wind":[1,0],"check":"mismatch","arrived":[2,0]}])"));
    // A tiny survivor keeps its mass; each absorbed cloud is drawn with its owner.
    ASSERT_EQ(data["frames"].size(), 3u);
    json frame = data["frames"][2];
    ASSERT_EQ(frame.size(), page::kFrameFields);
    // By name, as the page reads its arrays by the places it is given: each field below (a
    // page field added later is none here, as none of these replays has it).
    const json places = page::arraysJson()["cloud"];
    const json expectedClouds = json::parse(R"([{"id":1,"kind":"T","owner":0,"x":12,"y":12,"mass":63},
      {"id":2,"kind":"T","owner":1,"x":50,"y":50,"mass":0.002},{"id":6,"kind":"R","owner":-1,"x":5,"y":5,"mass":10}])");
    ASSERT_EQ(frame[page::kFrameClouds].size(), expectedClouds.size());
    for (std::size_t k = 0; k < expectedClouds.size(); ++k) {
      for (const auto& [name, at] : places.items()) {
        const json& value = frame[page::kFrameClouds][k][at.get<std::size_t>()];
        EXPECT_EQ(value, expectedClouds[k].value(name, json())) << "cloud " << k << ": " << name;
      }
    }
    frame[page::kFrameClouds] = nullptr;
    EXPECT_EQ(frame, json::parse(R"([10,0.2,null,[[0,1,6,8],[0,1,0.3,0.4]],[[30,30,4.5,2],[80,80,1.7,-1]]])"));
  }
  std::remove(path.c_str());
}

// A wind is told when it matters to the world, measured against the frame's typical
// thunderstorm and not the blower's own mass, which shrinks with every wind it blows; and
// never one the page would print as 0.0.
TEST(Viewer, OnlyWindsThatMatterToTheWorldAreTold) {
  struct Case {
    const char* what;
    std::vector<double> storms;  ///< masses of the players' storms, player k's first
    int blower;
    double wx, wy;
    bool told;
  };
  const Case cases[] = {
      {"large for the world", {50, 50, 0.3}, 0, 4, 0, true},
      {"small for the world", {50, 50, 0.3}, 0, 3, 0, false},
      {"large for a shrunken blower, small for the world", {50, 50, 0.3}, 2, 0.2, 0, false},
      {"a shrunken blower's strong wind", {50, 50, 0.3}, 2, 3.2, 2.4, true},
      {"a puff in a world of specks", {0.4, 0.4, 0.4}, 1, 0.06, 0.05, false},
      {"the smallest told", {0.4, 0.4, 0.4}, 1, 0.06, 0.08, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json header = json::parse(R"({"format":"arena-replay","version":2,"seed":1,"width":100,"height":100,"players":[]})");
    json clouds = json::array(), joins = json::array();
    for (std::size_t k = 0; k < c.storms.size(); ++k) {
      clouds.push_back({k + 1, "T", k, 10.0 * static_cast<double>(k + 1), 10, 0, 0, c.storms[k]});
      joins.push_back(
          {{"type", "join"}, {"player", k}, {"cloud", k + 1}, {"name", "p" + std::to_string(k)}, {"kind", "idle"}});
    }
    StoryTeller teller(header);
    teller.add({{"frame", 0}, {"time", 0}, {"clouds", clouds}, {"events", joins}});
    const json wind = {{"type", "wind"}, {"player", c.blower}, {"cloud", c.blower + 1},
                       {"wx", c.wx},     {"wy", c.wy},         {"rain", 9}};
    const StoryTeller::News news = teller.add({{"frame", 1}, {"time", 0.02}, {"clouds", clouds}, {"events", {wind}}});
    EXPECT_EQ(news.events.size(), c.told ? 1u : 0u) << news.events.dump();
    // The wind is drawn on the map whether told or not.
    EXPECT_EQ(news.frame[page::kFrameWinds].size(), 1u);
  }
}

// The legend stays inside the image however many players there are, each in a colour of
// its own, and whatever their names.
TEST(Viewer, TheChartsLegendFitsTwentyTwoPlayers) {
  const std::string base = testing::TempDir() + "viewer_test_legend";
  {
    std::ofstream replay(base + ".jsonl");
    json header = {{"format", "arena-replay"}, {"version", 2}, {"seed", 1}, {"width", 1000}, {"height", 1000},
                   {"players", json::array()}};
    json clouds = json::array();
    for (int p = 0; p < 22; ++p) {
      header["players"].push_back({{"id", p}, {"name", std::string(40, 'W') + std::to_string(p)}, {"kind", "idle"}});
      clouds.push_back({p + 1, "T", p, 40 * p, 40 * p, 0, 0, 50 + p});
    }
    replay << header.dump() << '\n'
           << json{{"frame", 0}, {"time", 0}, {"clouds", clouds}, {"events", json::array()}}.dump() << '\n'
           << json{{"frame", 5}, {"time", 0.1}, {"clouds", clouds}, {"events", json::array()}}.dump() << '\n';
  }
  writeMassChart(readReplay(base + ".jsonl"), base + ".svg");
  const std::string chart = readAll(base + ".svg");
  ASSERT_EQ(chart.rfind("<svg ", 0), 0u);
  const std::string image = tagsOf(chart, "<svg ").front();
  const double width = std::stod(attribute(image, "width")), height = std::stod(attribute(image, "height"));
  std::size_t entries = 0;
  std::set<std::string> colours;
  for (std::size_t at = chart.find("<svg class=\"legend\""); at != std::string::npos;
       at = chart.find("<svg class=\"legend\"", at + 1)) {
    const std::string box = chart.substr(at, chart.find('>', at) - at);
    const std::size_t rect = chart.find("<rect ", at);
    ASSERT_NE(rect, std::string::npos);
    ++entries;
    colours.insert(attribute(chart.substr(rect, chart.find('>', rect) - rect), "fill"));
    EXPECT_LE(std::stod(attribute(box, "x")) + std::stod(attribute(box, "width")), width) << box;
    EXPECT_LE(std::stod(attribute(box, "y")) + std::stod(attribute(box, "height")), height) << box;
  }
  EXPECT_EQ(entries, 22u);
  EXPECT_EQ(colours.size(), 22u);
  for (const char* extension : {".jsonl", ".svg"}) std::remove((base + extension).c_str());
}

// The page reads its arrays by the places the story builds them with: the replay page and
// the live page are given the same ones, and each kind names every place of its array once.
TEST(Viewer, ThePageIsGivenThePlacesOfItsArrays) {
  const json places = page::arraysJson();
  const std::string given = "const A = " + places.dump() + ";\n";
  EXPECT_EQ(count(viewerPage("null"), given), 1u);
  EXPECT_EQ(LiveHttp::livePage(), viewerPage("null"));
  const std::pair<const char*, std::size_t> kinds[] = {{"cloud", page::kCloudFields},
                                                       {"wind", page::kWindFields},
                                                       {"absorbed", page::kAbsorbedFields},
                                                       {"frame", page::kFrameFields}};
  ASSERT_EQ(places.size(), std::size(kinds));
  for (const auto& [kind, fields] : kinds) {
    SCOPED_TRACE(kind);
    std::set<std::size_t> taken;
    for (const json& at : places[kind]) taken.insert(at.get<std::size_t>());
    EXPECT_EQ(places[kind].size(), fields);
    EXPECT_EQ(taken.size(), fields) << "two names for one place";
    EXPECT_EQ(taken.empty() ? 0 : *taken.rbegin() + 1, fields) << "a gap in the array";
  }
  // A frame the story built, read by those places.
  const std::string path = testing::TempDir() + "viewer_test_places.jsonl";
  {
    std::ofstream(path, std::ios::binary)
        << R"({"format":"arena-replay","version":2,"seed":3,"width":1000,"height":1000,"players":[]})"
           "\n"
        << R"({"frame":0,"time":0,"clouds":[[1,"T",0,10,20,0,0,50],[2,"R",-1,30,40,1,1,2.5]],"events":[{"type":"join","player":0,"cloud":1,"name":"a","kind":"network"}]})"
           "\n"
        << R"({"frame":5,"time":0.1,"clouds":[[1,"T",0,11,21,0,0,52.5]],"events":[)"
           R"({"type":"wind","player":0,"cloud":1,"wx":3,"wy":-4,"rain":9},{"type":"absorb","cloud":2,"by":1,"player":-1}]})"
           "\n";
  }
  const json frame = viewerData(readReplay(path))["frames"][1];
  std::remove(path.c_str());
  const json& at = places["frame"];
  EXPECT_EQ(frame[at["step"].get<std::size_t>()], 5);
  EXPECT_EQ(frame[at["time"].get<std::size_t>()], 0.1);
  const json& storm = frame[at["clouds"].get<std::size_t>()][0];
  const json& cloud = places["cloud"];
  EXPECT_EQ(storm[cloud["id"].get<std::size_t>()], 1);
  EXPECT_EQ(storm[cloud["x"].get<std::size_t>()], 11);
  EXPECT_EQ(storm[cloud["y"].get<std::size_t>()], 21);
  EXPECT_EQ(storm[cloud["mass"].get<std::size_t>()], 52.5);
  EXPECT_EQ(storm[cloud["owner"].get<std::size_t>()], 0);
  const json& wind = frame[at["winds"].get<std::size_t>()][0];
  EXPECT_EQ(wind[places["wind"]["player"].get<std::size_t>()], 0);
  EXPECT_EQ(wind[places["wind"]["cloud"].get<std::size_t>()], 1);
  EXPECT_EQ(wind[places["wind"]["x"].get<std::size_t>()], 3);
  EXPECT_EQ(wind[places["wind"]["y"].get<std::size_t>()], -4);
  const json& ring = frame[at["absorbed"].get<std::size_t>()][0];
  EXPECT_EQ(ring[places["absorbed"]["x"].get<std::size_t>()], 30);
  EXPECT_EQ(ring[places["absorbed"]["y"].get<std::size_t>()], 40);
  EXPECT_EQ(ring[places["absorbed"]["r"].get<std::size_t>()], 1.6);
  EXPECT_EQ(ring[places["absorbed"]["owner"].get<std::size_t>()], -1);
}

// A decision with no contact time (none was found, or it is no number) is written without
// one: a null in its place would make the whole replay unreadable, its page unwritable.
// What a network bot said and drew reaches the page as it sent it, with its step.
TEST(Viewer, ABotsNoteAndShapesReachThePage) {
  GameSettings settings;
  settings.seed = 4;
  settings.rainClouds = 3;
  Game game(settings);
  const int bot = *game.join("bot", Controller::Network);
  const std::string path = testing::TempDir() + "viewer_test_note.jsonl";
  {
    ReplayWriter writer(path, game, 1);
    writer.record(game, game.takeEvents());
    writer.record(game, game.step());
    ASSERT_FALSE(game.note(bot, "after #3 <b>"));
    Shape line{Shape::Kind::Line, {1.5f, 2, 30.25f, 40}, "green"};
    Shape circle{Shape::Kind::Circle, {10, 20, 5, 0}, nullptr};
    ASSERT_FALSE(game.draw(bot, line));
    ASSERT_FALSE(game.draw(bot, circle));
    writer.record(game, game.step());
    writer.finish(game, game.takeEvents());
    ASSERT_TRUE(writer.ok());
  }
  const json decisions = viewerData(readReplay(path))["decisions"];
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0]["kind"], replay::kNote);
  EXPECT_EQ(decisions[0]["player"], bot);
  EXPECT_EQ(decisions[0]["i"], 1);  // the frame of the step it spoke at
  EXPECT_EQ(decisions[0]["note"], "after #3 <b>");
  EXPECT_EQ(decisions[0]["shapes"],
            json::parse(R"([["line","green",1.5,2.0,30.25,40.0],["circle",null,10.0,20.0,5.0]])"));
  std::remove(path.c_str());
}

TEST(Viewer, ADecisionWithNoContactTimeIsWrittenWithoutOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinite = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Decision::Kind kind;
    float time;
    json written;  ///< its "time", null for none
  };
  const Case cases[] = {
      {"an evasion with no contact time", Decision::Kind::Evade, nan, nullptr},
      {"an evasion whose contact is never", Decision::Kind::Evade, infinite, nullptr},
      {"an evasion with its contact time", Decision::Kind::Evade, 2.5f, 2.5},
      {"a chase with no meeting time", Decision::Kind::Chase, -infinite, nullptr},
  };
  const std::string base = testing::TempDir() + "viewer_test_no_time";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSettings settings;
    settings.seed = 4;
    settings.rainClouds = 3;
    Game game(settings);
    ASSERT_TRUE(game.join("idle", Controller::Idle).has_value());
    const std::uint32_t other = game.world().clouds().front().id;
    {
      ReplayWriter writer(base + ".jsonl", game, 1);
      writer.record(game, game.takeEvents());
      GameEvent decided;
      decided.type = GameEvent::Type::Decision;
      decided.player = 0;
      decided.decision.kind = c.kind;
      decided.decision.step = game.frame();
      decided.decision.wind = game::Wind{1, -2};
      (c.kind == Decision::Kind::Evade ? decided.decision.threat : decided.decision.target) = other;
      decided.decision.time = c.time;
      std::vector<GameEvent> events = game.step();
      events.push_back(decided);
      writer.record(game, std::move(events));
      writer.finish(game, game.takeEvents());
      ASSERT_TRUE(writer.ok());
    }
    json line;
    std::ifstream in(base + ".jsonl");
    for (std::string text; std::getline(in, text);) {
      if (text.find(R"("type":"decision")") == std::string::npos) continue;
      EXPECT_EQ(text.find("null"), std::string::npos) << text;
      const json frame = json::parse(text);
      for (const json& e : frame["events"]) {
        if (e["type"] == replay::kDecision) line = e;
      }
    }
    ASSERT_TRUE(line.is_object()) << "no decision written";
    EXPECT_EQ(line.contains("time") ? line["time"] : json(), c.written) << line.dump();

    ReplayFile read;
    ASSERT_NO_THROW(read = readReplay(base + ".jsonl"));
    const json decisions = viewerData(read)["decisions"];
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0]["kind"], c.kind == Decision::Kind::Evade ? replay::kEvade : replay::kChase);
    EXPECT_EQ(decisions[0].contains("time") ? decisions[0]["time"] : json(), c.written) << decisions[0].dump();
    ASSERT_NO_THROW(writeViewerPage(read, base + ".html"));
    if (c.written.is_null()) continue;

    // An older arena wrote a missing time as null: its replay is read as one without a time.
    std::ifstream again(base + ".jsonl");
    std::string older((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    const std::string time = "\"time\":" + c.written.dump();
    ASSERT_NE(older.find(time), std::string::npos) << older;
    older.replace(older.find(time), time.size(), "\"time\":null");
    std::istringstream olderIn(older);
    ASSERT_NO_THROW(read = readReplay(olderIn, "older.jsonl"));
    EXPECT_FALSE(viewerData(read)["decisions"][0].contains("time"));
  }
  for (const char* extension : {".jsonl", ".html"}) std::remove((base + extension).c_str());
}

}  // namespace
}  // namespace arena
