// The replay file as the server writes it: every event once, in the first frame written
// after it happened, and every cloud in the columns the viewer reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/game.h"
#include "arena/record/replay_checks.h"
#include "arena/record/replay_decoder.h"
#include "arena/record/replay_writer.h"
#include "arena/record/replay_format.h"
#include "arena/record/results.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

struct Written {
  std::int64_t frame;
  std::string type;
  int player;

  bool operator==(const Written&) const = default;
};

void PrintTo(const Written& w, std::ostream* out) { *out << w.frame << ":" << w.type << ":" << w.player; }

std::string typeName(GameEvent::Type type) {
  switch (type) {
    case GameEvent::Type::Join:
      return replay::kJoin;
    case GameEvent::Type::Leave:
      return replay::kLeave;
    case GameEvent::Type::Wind:
      return replay::kWind;
    case GameEvent::Type::Absorb:
      return replay::kAbsorb;
    case GameEvent::Type::Decision:
      return replay::kDecision;
  }
  return "?";
}

// The world's clouds as the replay writes them, whenever the writer makes a line.
class WorldAtEachLine : public ReplayListener {
 public:
  explicit WorldAtEachLine(const Game& game) : game_(game) {}
  void replayLine(const std::string&) override {
    nlohmann::json clouds = nlohmann::json::array();
    for (const ArenaCloud& c : game_.world().clouds()) {
      const auto values = replay::cloudValues(c);
      clouds.push_back(nlohmann::json::array_t(values.begin(), values.end()));
    }
    worlds.push_back(std::move(clouds));
  }
  std::vector<nlohmann::json> worlds;  ///< one for each line, the header's first

 private:
  const Game& game_;
};

TEST(Replay, EachFrameListsWhatHappenedSinceThePreviousFrame) {
  constexpr int kStepsPerFrame = 3;
  constexpr std::int64_t kSteps = 200;  // not a whole number of frames: the last one is written by finish
  const std::string path = testing::TempDir() + "replay_test.jsonl";
  GameSettings settings;
  settings.seed = 11;
  settings.rainClouds = 40;
  Game game(settings);
  for (const Controller c : {Controller::Chaser, Controller::Drifter, Controller::Chaser}) {
    ASSERT_TRUE(game.join(controllerName(c), c).has_value());
  }

  // Where each event belongs: the first frame written once it was handed over.
  std::vector<Written> expected;
  const auto handedOver = [&](const std::vector<GameEvent>& events) {
    const std::int64_t due = std::min((game.frame() + kStepsPerFrame - 1) / kStepsPerFrame * kStepsPerFrame, kSteps);
    for (const GameEvent& e : events) expected.push_back({due, typeName(e.type), e.player});
  };
  int winds = 0;
  WorldAtEachLine world(game);
  int brief = -1, late = -1;
  {
    ReplayWriter writer(path, game, kStepsPerFrame, &world);
    std::vector<GameEvent> events = game.takeEvents();
    handedOver(events);
    writer.record(game, events);
    for (std::int64_t step = 0; step < kSteps; ++step) {
      // Between steps, as clients come and go; "late" is a program the game is played for.
      if (step == 50) brief = *game.join("brief", Controller::Network);
      if (step == 121) game.leave(brief);
      if (step == 160) {
        late = *game.join("late", Controller::Network);
        game.markContestant(late);
      }
      events = game.step();
      handedOver(events);
      for (const GameEvent& e : events) winds += e.type == GameEvent::Type::Wind;
      writer.record(game, events);
    }
    game.leave(late);  // after the last step: only the last frame can tell
    events = game.takeEvents();
    handedOver(events);
    writer.finish(game, events);
  }
  ASSERT_GT(winds, 0);

  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const nlohmann::json header = nlohmann::json::parse(line);
  EXPECT_EQ(header["format"], replay::kFormat);
  EXPECT_EQ(header["version"], replay::kVersion);
  std::vector<nlohmann::json> lines;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  std::remove(path.c_str());
  // After the last frame, the results as --results writes them.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), (nlohmann::json{{replay::kResults, resultsJson(game)}}));
  lines.pop_back();

  std::vector<Written> written;
  std::vector<std::int64_t> frames;
  nlohmann::json last;
  ReplayDecoder decoder(header);
  // Each frame holds what changed since the one before, and read after them it is the world
  // of its step, every cloud's every field to the last digit the writer kept.
  ASSERT_EQ(world.worlds.size(), lines.size() + 2);  // the header and the results line too
  std::set<std::string> news;
  for (const nlohmann::json& frame : lines) {
    ASSERT_TRUE(replay::isFrame(frame, replay::kVersion)) << frame.dump();
    for (const char* key : {"gone", "changes", "born"}) {
      if (!frame[key].empty()) news.insert(key);
    }
    last = decoder.frame(frame);
    ASSERT_EQ(last["clouds"], world.worlds[frames.size() + 1]) << "frame " << last["frame"];
    frames.push_back(last["frame"].get<std::int64_t>());
    for (const auto& e : last["events"]) {
      written.push_back({frames.back(), e["type"].get<std::string>(), e["player"].get<int>()});
      if (e["type"] == replay::kJoin) {
        EXPECT_EQ(e.value("contestant", false), e["player"] == late) << e.dump();
      }
      if (e["type"] != replay::kAbsorb || e["player"].get<int>() < 0) continue;
      // Who took a player's cloud, and when, as the scoreboard tells it.
      const Player& victim = game.players()[e["player"].get<std::size_t>()];
      EXPECT_EQ(e["by_name"], victim.absorbedBy);
      EXPECT_EQ(static_cast<double>(e["step"].get<std::int64_t>()) * kStepSeconds, victim.absorbedAt);
      const int by = e["by_player"].get<int>();
      if (by >= 0) {
        EXPECT_EQ(game.players()[static_cast<std::size_t>(by)].name, victim.absorbedBy);
      }
    }
  }

  // Clouds changed otherwise than by moving too (the winds' push, the mass they cost, the
  // owner a leave takes away).
  EXPECT_EQ(news, (std::set<std::string>{"changes", "born"}));
  ASSERT_EQ(frames.size(), std::size_t{kSteps / kStepsPerFrame + 2});  // frame 0 and the unfinished last
  EXPECT_EQ(frames.front(), 0);
  EXPECT_EQ(frames.back(), kSteps);
  ASSERT_GE(written.size(), 3u);
  for (int player = 0; player < 3; ++player) EXPECT_EQ(written[player], (Written{0, replay::kJoin, player}));
  EXPECT_EQ(written, expected);

  // The last frame's clouds, column by column, are the world's.
  const auto& clouds = game.world().clouds();
  ASSERT_EQ(last["clouds"].size(), clouds.size());
  for (std::size_t i = 0; i < clouds.size(); ++i) {
    const ArenaCloud& c = clouds[i];
    const nlohmann::json& row = last["clouds"][i];
    SCOPED_TRACE("cloud " + std::to_string(c.id));
    ASSERT_EQ(row.size(), replay::kCloudFields);
    EXPECT_EQ(row[replay::kCloudId], c.id);
    EXPECT_EQ(row[replay::kCloudKind], c.kind == CloudKind::Thunderstorm ? replay::kThunderstorm : replay::kRain);
    EXPECT_EQ(row[replay::kCloudOwner], c.owner);
    EXPECT_NEAR(row[replay::kCloudX].get<double>(), c.x, 0.006);
    EXPECT_NEAR(row[replay::kCloudY].get<double>(), c.y, 0.006);
    EXPECT_NEAR(row[replay::kCloudVx].get<double>(), c.vx, 0.006);
    EXPECT_NEAR(row[replay::kCloudVy].get<double>(), c.vy, 0.006);
    EXPECT_NEAR(row[replay::kCloudMass].get<double>(), c.mass, 0.0006);
  }
}

// A disk that fills up, as the writer sees it: the file may not grow beyond a size, and
// the write that would take it further fails.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*signal_)(int);
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same short game every time, its replay written to path; says whether the writer
// kept every write.
bool writeGame(const std::string& path) {
  GameSettings settings;
  settings.seed = 5;
  settings.rainClouds = 25;
  Game game(settings);
  game.join("chaser", Controller::Chaser);
  ReplayWriter writer(path, game, 2);
  writer.record(game, game.takeEvents());
  for (int step = 0; step < 20; ++step) writer.record(game, game.step());
  writer.finish(game, game.takeEvents());
  return writer.ok();
}

TEST(Replay, AFailedWriteLeavesTheFileWholeUpToTheLastFrameAndWritesNoMore) {
  const std::string path = testing::TempDir() + "replay_test_full.jsonl";
  ASSERT_TRUE(writeGame(path));
  const std::string whole = fileText(path);
  std::vector<std::size_t> lineEnds;  // bytes up to and with each line's '\n'
  for (std::size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', at + 1)) {
    lineEnds.push_back(at + 1);
  }
  ASSERT_GE(lineEnds.size(), 6u);

  struct Case {
    const char* what;
    std::size_t room;  ///< bytes the file may take
    std::size_t kept;  ///< whole lines expected in it
  };
  const Case cases[] = {
      {"no room even for the header", 0, 0},
      {"the disk fills up halfway through a frame", lineEnds[3] + (lineEnds[4] - lineEnds[3]) / 2, 4},
      {"the disk fills up right after a frame", lineEnds[4], 5},
      {"room for one byte less than the whole replay", whole.size() - 1, lineEnds.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = true;
    {
      const FileSizeLimit limit(c.room);
      ok = writeGame(path);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(fileText(path), whole.substr(0, c.kept == 0 ? 0 : lineEnds[c.kept - 1]));
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace arena
