// What the league keeps on disk and how: replays packed and unpacked within a bound, which
// replays are let go as the league plays, the policy's text, and reading a league without
// writing to it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/ladder/ladder_store.h"
#include "arena/ladder/replay_keeping.h"
#include "arena/ladder/stored_replay.h"
#include "arena/viewer/packed.h"
#include "tests/support/test_folder.h"

namespace arena::ladder {
namespace {

std::string sampleReplay(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "[" + std::to_string(i) + ",0.5,0.25,\"cloud\"]\n";
  return text;
}

TEST(StoredReplay, PackedSmallAndUnpackedWhole) {
  const std::string text = sampleReplay(20000);
  const std::string stored = packStoredReplay(text);
  EXPECT_EQ(unpackStoredReplay(stored), text);
  // Leagues of older arenas kept the page's packing.
  EXPECT_EQ(unpackStoredReplay(packForPage(text)), text);
  ReplayPacker packer;
  std::future<std::string> packed = packer.pack(text);
  EXPECT_EQ(unpackStoredReplay(packed.get()), text);
}

// What a stored replay unpacks to is bounded whatever it claims: two frames, of which the
// first says it is small; the page's packing; data cut short or of neither form.
TEST(StoredReplay, RefusedPastTheBoundOrWhenNotWhole) {
  const std::string text = sampleReplay(20000);
  const std::string zstd = packStoredReplay(text);
  const struct {
    std::string stored;
    std::size_t most;
    const char* what;
  } cases[] = {
      {zstd, text.size() - 1, "more than"},
      {zstd + zstd, text.size() + 10, "more than"},
      {packForPage(text), text.size() - 1, "more than"},
      {zstd.substr(0, zstd.size() / 2), kMostReplayText, "cut short"},
      {"not a replay at all", kMostReplayText, "cannot unpack"},
  };
  for (const auto& c : cases) {
    try {
      unpackStoredReplay(c.stored, c.most);
      ADD_FAILURE() << c.what << ": unpacked";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.what), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(unpackStoredReplay(zstd + zstd, 2 * text.size()), text + text);
}

TEST(ReplayKeeping, ReadAndWrittenAlike) {
  const struct {
    const char* text;
    ReplayKeeping keeping;
  } cases[] = {
      {"games=5,days=3,budget=10G", {5, 3, std::uint64_t{10} << 30}},
      {"budget=1536K", {20, 2, std::uint64_t{1536} * 1024}},
      {"days=0,games=0", {0, 0, std::uint64_t{2} << 30}},
      {"none", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const ReplayKeeping read = parseReplayKeeping(c.text);
    EXPECT_EQ(read.games, c.keeping.games) << c.text;
    EXPECT_EQ(read.days, c.keeping.days) << c.text;
    EXPECT_EQ(read.budget, c.keeping.budget) << c.text;
    EXPECT_EQ(describe(parseReplayKeeping(describe(read))), describe(read));
  }
  EXPECT_EQ(describe(ReplayKeeping{}), "games=20,days=2,budget=2G");
  for (const char* bad : {"games=-1", "days=x", "budget=2T", "budget=", "weeks=2", "games=99999999", ""}) {
    EXPECT_THROW(parseReplayKeeping(bad), std::invalid_argument) << bad;
  }
}

class LeagueStorage : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return folder_.file(name); }

  test_support::TestFolder folder_{"league-storage-"};
};

// Games 1..6, each with a replay of 1,000 bytes: a, b and c meet in turn (a-b, b-c, a-c, ...).
void sixGames(LadderStore& store) {
  const std::vector<int> ids{store.addEntry("a", true, "./a"), store.addEntry("b", true, "./b"),
                             store.addEntry("c", false, "pilot")};
  const std::string replay(1000, 'r');
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const int first = ids[(seed - 1) % 3], second = ids[seed % 3];
    store.recordGame({seed, "{}", replay, {{first, 1, 60, "", {}, {}}, {second, 2, 0, "", {}, {}}}});
  }
}

std::vector<int> keptGames(LadderStore& store) {
  std::vector<int> kept;
  for (int id = 1; id <= store.games(); ++id) {
    if (!store.game(id)->replay.empty()) kept.push_back(id);
  }
  return kept;
}

// Which replays stay: each entry's newest games, the last days' games, the budget over all.
// "Later" is a week on: no game is of the last days then.
TEST_F(LeagueStorage, ReplaysLetGoByThePolicy) {
  const auto now = std::chrono::system_clock::now();
  const auto later = now + std::chrono::hours(24 * 7);
  const struct {
    ReplayKeeping keeping;
    std::chrono::system_clock::time_point when;
    std::size_t most;
    std::vector<int> kept;
  } cases[] = {
      {{1, 2, 1 << 20}, now, 64, {1, 2, 3, 4, 5, 6}},  // all of the last two days
      {{1, 2, 1 << 20}, later, 64, {5, 6}},            // a's newest is 6, b's 5, c's 6
      {{2, 2, 1 << 20}, later, 64, {4, 5, 6}},
      {{0, 0, 1 << 20}, later, 64, {}},
      {{1, 2, 1 << 20}, later, 2, {3, 4, 5, 6}},  // two at a time, oldest first
      {{20, 2, 2500}, now, 64, {5, 6}},           // the budget, whatever else keeps them
      {{0, 0, 0}, now, 64, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_.path());
    std::filesystem::create_directories(folder_.path());
    LadderStore store(file("league.db"));
    sixGames(store);
    const Pruned pruned = store.pruneReplays(c.keeping, c.when, c.most);
    EXPECT_EQ(keptGames(store), c.kept) << describe(c.keeping);
    EXPECT_EQ(pruned.replays, 6 - static_cast<int>(c.kept.size()));
    EXPECT_EQ(pruned.bytes, 1000u * pruned.replays);
    EXPECT_EQ(store.keptReplays().bytes, 1000u * c.kept.size());
    EXPECT_EQ(store.games(), 6) << "every result stays";
    EXPECT_EQ(store.gamesOf(store.entry("a")->id, 0).size(), 4u);
  }
}

// Read only, a league is read beside the one that writes it, sees what it recorded, and
// writes nothing; a missing file is not made.
TEST_F(LeagueStorage, ReadOnlyReadsBesideTheWriterAndWritesNothing) {
  LadderStore writer(file("league.db"));
  sixGames(writer);
  LadderStore reader(file("league.db"), Access::ReadOnly);
  EXPECT_EQ(reader.games(), 6);
  writer.recordGame({7, "{}", "", {{1, 1, 60, "", {}, {}}, {2, 2, 0, "", {}, {}}}});
  EXPECT_EQ(reader.games(), 7);
  EXPECT_THROW(reader.addEntry("d", true, "./d"), std::runtime_error);
  EXPECT_THROW(reader.pruneReplays({0, 0, 0}, std::chrono::system_clock::now()), std::runtime_error);
  EXPECT_EQ(writer.keptReplays().replays, 6);

  EXPECT_THROW(LadderStore(file("missing.db"), Access::ReadOnly), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(file("missing.db")));
}
}  // namespace
}  // namespace arena::ladder
