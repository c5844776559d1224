// The replay page and the mass chart made in two readings of a replay (replay_pictures.h):
// the same from a file, a stream and frames read whole, the page's data exactly the JSON
// library's dump of itself, packed the same however it is cut, and a replay that changes
// between the readings told rather than drawn from two different games.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/app/pictures.h"
#include "arena/record/replay_writer.h"
#include "arena/sim/game.h"
#include "arena/viewer/packed.h"
#include "arena/viewer/replay_pictures.h"
#include "arena/viewer/viewer.h"

namespace arena {
namespace {

using nlohmann::json;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A game of built-in players, its replay at path: long enough that a line of the chart and
// the page's data go out in many pieces, with decisions, winds and absorptions.
void playGame(const std::string& path, int steps) {
  GameSettings settings;
  settings.seed = 7;
  settings.durationSeconds = 1000;
  Game game(settings);
  for (const auto& [name, controller] : {std::pair{"zephy", Controller::Zephy}, std::pair{"pilot", Controller::Pilot},
                                         std::pair{"chaser", Controller::Chaser}, std::pair{"idle", Controller::Idle}}) {
    ASSERT_TRUE(game.join(name, controller).has_value());
  }
  ReplayWriter writer(path, game, 5);
  writer.record(game, game.takeEvents());
  for (int step = 0; step < steps; ++step) writer.record(game, game.step());
  writer.finish(game, game.takeEvents());
  ASSERT_TRUE(writer.ok());
}

// Replays of every kind the page is drawn from: versions 1, 2 and 3, one cut in its last
// line (a warning), clouds far apart, and a played game, written at `played` (each test a
// file of its own: ctest runs them side by side).
std::vector<std::string> replays(const std::string& played) {
  const std::string corpus = std::string(ZEPHY_SOURCE_DIR) + "/fuzz/corpus/replay/";
  std::vector<std::string> paths;
  for (const char* name : {"version1", "version2", "version3", "cut", "wide"}) {
    paths.push_back(corpus + name + ".jsonl");
  }
  playGame(played, 3000);
  paths.push_back(played);
  return paths;
}

struct Pictures {
  std::string page, chart;
  bool operator==(const Pictures&) const = default;
};

Pictures picturesOf(const ReplaySource& source) {
  Pictures made;
  ReplayPictures(source).write([&made](std::string_view piece) { made.page += piece; },
                               [&made](std::string_view piece) { made.chart += piece; });
  return made;
}

std::string dataOf(const ReplaySource& source) {
  std::string data;
  ReplayPictures(source).writeData([&data](std::string_view piece) { data += piece; });
  return data;
}

// The data the page holds, unpacked.
json pageData(const std::string& page) {
  const std::string open = R"(data-form="gzip-base64">)";
  const std::size_t from = page.find(open) + open.size();
  return json::parse(unpackFromPage(std::string_view(page).substr(from, page.find('<', from) - from)));
}

// Each way to a replay makes the same pictures as the frames read whole, and the arena's own
// writePictures writes those same bytes beside the replay.
TEST(Pictures, TheSameFromAFileAStreamAndFramesReadWhole) {
  const std::string played = testing::TempDir() + "pictures_test_same.jsonl";
  for (const std::string& path : replays(played)) {
    SCOPED_TRACE(path);
    const ReplayFile whole = readReplay(path);
    const Pictures fromMemory = picturesOf(replayInMemory(whole));
    EXPECT_EQ(picturesOf(replayInFile(path)), fromMemory);
    std::istringstream stream(readAll(path));
    EXPECT_EQ(picturesOf(replayInStream(stream, path)), fromMemory);
    EXPECT_EQ(pageData(fromMemory.page), viewerData(whole));
    EXPECT_EQ(fromMemory.chart.rfind("<svg ", 0), 0u);
    EXPECT_EQ(fromMemory.chart.substr(fromMemory.chart.size() - 7), "</svg>\n");

    const std::string copy = testing::TempDir() + "pictures_test_copy.jsonl";
    { std::ofstream(copy, std::ios::binary) << readAll(path); }
    testing::internal::CaptureStdout();
    EXPECT_EQ(writePictures(copy, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "viewer: " + besideReplay(copy, ".html") + "\nchart: " + besideReplay(copy, ".svg") + "\n");
    EXPECT_EQ(readAll(besideReplay(copy, ".html")), fromMemory.page);
    EXPECT_EQ(readAll(besideReplay(copy, ".svg")), fromMemory.chart);
    for (const char* extension : {".jsonl", ".html", ".svg"}) std::remove(besideReplay(copy, extension).c_str());
  }
  std::remove(played.c_str());
}

// The page's data is written a piece at a time, its keys by hand: it must be the very text
// the JSON library dumps of the object it parses to, whatever the replay.
TEST(Pictures, TheDataIsTheDumpOfItself) {
  const std::string played = testing::TempDir() + "pictures_test_dump.jsonl";
  for (const std::string& path : replays(played)) {
    SCOPED_TRACE(path);
    const std::string data = dataOf(replayInFile(path));
    const json parsed = json::parse(data);
    EXPECT_EQ(parsed.dump(-1, ' ', false, json::error_handler_t::replace), data);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cut", "decisions", "events", "frames", "height", "players", "results",
                                              "seed", "step_seconds", "width"}));
  }
  std::remove(played.c_str());
}

// Cut anywhere, into pieces of any size, the text packs to the bytes of the whole.
TEST(Pictures, PackedInPiecesAsWhole) {
  // Bytes that hardly compress, so that the packing outgrows zlib's buffer of output.
  std::string text;
  std::uint32_t state = 1;
  for (int i = 0; i < 150000; ++i) {
    state = state * 1664525 + 1013904223;
    text += static_cast<char>(state >> 24);
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                                  std::size_t{65537}, text.size()}) {
    SCOPED_TRACE(piece);
    std::string packed;
    PagePacker packer([&packed](std::string_view out) { packed += out; });
    for (std::size_t at = 0; at < text.size(); at += piece) packer.add(std::string_view(text).substr(at, piece));
    packer.finish();
    EXPECT_EQ(packed, packForPage(text));
  }
}

// What the second reading finds is not what the first did: fewer frames is told, and frames
// beyond the first reading's are not drawn.
TEST(Pictures, AReplayChangedBetweenReadingsIsTold) {
  const ReplayFile whole = readReplay(std::string(ZEPHY_SOURCE_DIR) + "/fuzz/corpus/replay/version3.jsonl");
  ASSERT_GE(whole.frames.size(), 3u);
  ReplayFile shorter = whole, longer = whole;
  shorter.frames.pop_back();
  longer.frames.push_back(whole.frames.back());
  longer.frames.back()["frame"] = whole.frames.back()["frame"].get<int>() + 5;
  // The first reading is of the replay as it was, every reading after of `then`.
  const auto changedTo = [&whole](const ReplayFile& then) {
    auto readings = std::make_shared<int>(0);
    return ReplaySource([&whole, &then, readings](ReplayVisitor& visitor) {
      return replayInMemory(++*readings == 1 ? whole : then)(visitor);
    });
  };
  try {
    picturesOf(changedTo(shorter));
    ADD_FAILURE() << "no error for a replay that lost a frame";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("changed while its pictures were made"), std::string::npos) << error.what();
  }
  EXPECT_EQ(picturesOf(changedTo(longer)), picturesOf(replayInMemory(whole)));
}

// A picture that cannot be written says so once, when closed, naming the file and why.
TEST(Pictures, AFileThatCannotBeWrittenIsToldAtItsClose) {
  struct Case {
    std::string path, why;
  };
  std::vector<Case> cases = {{testing::TempDir() + "no-such-folder/page.html", "No such file or directory"}};
  if (std::ifstream("/dev/full")) cases.push_back({"/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TextFile file("viewer page", c.path);
    for (int i = 0; i < 1000; ++i) file.write(std::string(1000, 'x'));
    try {
      file.close();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write the viewer page " + c.path + ": " + c.why);
    }
  }
}

}  // namespace
}  // namespace arena
