/*
 * Checks the parts that confine a player's program without starting one: finding the memory and
 * pids cgroups, building the bwrap arguments, reading a signal from an exit status and numbering
 * users. The first two depend on what exists on disk, so their tests lay out a small tree in a
 * Scratch. The last two are arithmetic on plain numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "arena/programs/cgroup.h"
#include "arena/programs/sandbox.h"

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
struct Scratch {
  // The process id keeps test processes that run at once apart. Two Scratch objects in one process
  // would share this path, and the first destroyed would remove the other's files.
  fs::path root = fs::temp_directory_path() / ("sandbox-test-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(root); }
  ~Scratch() { fs::remove_all(root); }
  std::string make(const std::string& relative, bool folder) const {
    const fs::path path = root / relative;
    fs::create_directories(folder ? path : path.parent_path());
    if (!folder) std::ofstream(path) << "x";
    return path.string();
  }
};

TEST(Cgroups, FindsEachLayout) {
  Scratch s;
  s.make("v1/memory/process_api/7", true);
  s.make("v1/pids", true);
  s.make("v2/user.slice", true);
  std::ofstream(s.root / "v2/cgroup.controllers") << "cpuset cpu io memory pids\n";
  s.make("bare", true);
  std::ofstream(s.root / "bare/cgroup.controllers") << "cpu io\n";
  // Each line reads hierarchy:controllers:path, and 0:: is the unified one. Under the v2 root
  // there is no memory/process_api/7, so 0::/ decides and gives v2 itself; without a 0:: line the
  // same root yields nothing.
  const std::string v1 = "9:name=systemd:/\n8:pids:/\n4:memory:/process_api/7\n0::/\n";
  const struct {
    const char* name;
    std::string text, root;
    bool found, unified;
    std::string memory, pids;
  } cases[] = {
      {"one hierarchy per controller", v1, (s.root / "v1").string(), true, false,
       (s.root / "v1/memory/process_api/7").string(), (s.root / "v1/pids/").string()},
      {"the unified hierarchy", "0::/user.slice\n", (s.root / "v2").string(), true, true,
       (s.root / "v2/user.slice").string(), (s.root / "v2/user.slice").string()},
      {"the unified hierarchy beside empty version-1 ones", v1, (s.root / "v2").string(), true, true,
       (s.root / "v2").string(), (s.root / "v2").string()},
      {"controllers named but not mounted", "8:pids:/\n4:memory:/process_api/7\n", (s.root / "v2").string(), false,
       false, "", ""},
      {"no memory controller", "0::/\n", (s.root / "bare").string(), false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto layout = findCgroups(c.text, c.root, why);
    ASSERT_EQ(layout.has_value(), c.found) << why;
    if (!layout) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(layout->unified, c.unified);
    // Normalising folds doubled slashes and dots but keeps a trailing slash, so v1/pids/ and
    // v1/pids would still differ.
    EXPECT_EQ(fs::path(layout->memory).lexically_normal(), fs::path(c.memory).lexically_normal());
    EXPECT_EQ(fs::path(layout->pids).lexically_normal(), fs::path(c.pids).lexically_normal());
  }
}

TEST(SandboxView, ShowsNamedFoldersAndHidesTheTournaments) {
  Scratch s;
  const std::string bots = s.make("work/bots", true);
  s.make("work/bots/bot.py", false);
  const std::string config = s.make("work/conf/c.json", false);
  const std::string out = s.make("work/bots/out", true);  // results inside a folder the bot sees
  const std::string elsewhere = s.make("results", true);
  const std::string work = (s.root / "work").string();

  // Words are resolved against work, and so is the part after an '='. A file stands for its parent
  // folder, while missing.py does not exist and so must not bring in work itself.
  const std::vector<std::string> named = namedFolders("python3 bots/bot.py --config=conf/c.json missing.py", work);
  EXPECT_EQ(named, (std::vector<std::string>{bots, fs::path(config).parent_path().string()}));

  const std::vector<std::string> args =
      sandboxCommand({"/usr/bin/bwrap",
                      "python3 bots/bot.py",
                      work,
                      {out, elsewhere},
                      1 << 20,
                      {{"LD_PRELOAD", "/usr/lib/x/libfaketimeMT.so.1"}, {"FAKETIME", "+0 x20"}}});
  // Matches only adjacent arguments in this order, which matters for --size: bwrap applies it to
  // the --tmpfs that follows.
  const auto has = [&args](const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
  };
  EXPECT_TRUE(has({"--ro-bind", bots, bots}));
  EXPECT_TRUE(has({"--tmpfs", out})) << "a tournament folder the program would see is covered";
  EXPECT_FALSE(has({"--tmpfs", elsewhere})) << "one it cannot see needs nothing";
  EXPECT_TRUE(has({"--size", std::to_string(1 << 20), "--tmpfs", "/tmp"}));
  EXPECT_TRUE(has({"--chdir", work}));
  EXPECT_TRUE(has({"--setenv", "LD_PRELOAD", "/usr/lib/x/libfaketimeMT.so.1", "--setenv", "FAKETIME", "+0 x20"}))
      << "the program's own variables reach it inside";
  EXPECT_EQ(args.back(), "exec python3 bots/bot.py");
  EXPECT_FALSE(has({"--bind", "/", "/"}));

  // The direction of nesting decides: covering work would hide bots, which the program needs,
  // whereas out lies inside bots and can be covered alone.
  const auto conflict = viewConflict({"/usr/bin/bwrap", "python3 bots/bot.py", work, {work}, 0, {}});
  ASSERT_TRUE(conflict.has_value()) << "the program's own folder lies in the results' folder";
  EXPECT_NE(conflict->find(bots), std::string::npos);
  EXPECT_FALSE(viewConflict({"/usr/bin/bwrap", "python3 bots/bot.py", work, {out, elsewhere}, 0, {}}));
}

TEST(SandboxView, SignalsThroughTheSandbox) {
  const struct {
    int status, signal;
  } cases[] = {{0, 0}, {1, 0}, {128, 0}, {134, 6}, {137, 9}, {152, 24}, {192, 64}, {193, 0}, {255, 0}};
  // A shell reports death by signal n as 128 + n, so 134 gives 6. Signals end at 64, so 193 is an
  // ordinary exit status, as is 128.
  for (const auto& c : cases) EXPECT_EQ(signalThroughSandbox(c.status), c.signal) << c.status;
}

TEST(SandboxView, UsersOfConcurrentGamesNeverMeet) {
  // Hosts are numbered by the machine (at most 2^22): every program of every game its own user.
  EXPECT_NE(programUser(4242, 0), programUser(4242, 1));
  // The last program of one host and the first of the next are where neighbouring ranges would
  // collide first.
  EXPECT_NE(programUser(4242, kMostProgramsPerGame - 1), programUser(4243, 0));
  EXPECT_LT(programUser(4194304, kMostProgramsPerGame - 1), 2147483648u) << "stays a positive 32-bit id";
  EXPECT_GT(programUser(1, 0), 65535u) << "far above the system's users";
}

}  // namespace
}  // namespace arena::programs
