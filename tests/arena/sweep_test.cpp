// What hosts and league runs killed outright leave behind, swept: control groups and game
// folders whose maker is gone, against a folder standing in for the cgroup root, the work
// folder and the machine's /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "arena/ladder/work_folder.h"
#include "arena/programs/cgroup.h"
#include "arena/programs/process_mark.h"

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, with a /proc that shows the test itself and the processes
// the test says run; removed at the end.
struct Machine {
  fs::path root = fs::temp_directory_path() / ("sweep-test-" + std::to_string(::getpid()));
  std::string proc = (root / "proc").string();
  Machine() {
    fs::remove_all(root);
    runs(thisProcessMark());
  }
  ~Machine() { fs::remove_all(root); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Its stat as the kernel writes it: the start is the 22nd field, after a name that may
  // hold spaces and parentheses.
  void runs(const ProcessMark& mark, char state = 'S') const {
    fs::create_directories(fs::path(proc) / std::to_string(mark.pid));
    std::ofstream stat(fs::path(proc) / std::to_string(mark.pid) / "stat");
    stat << mark.pid << " (a (b) c) " << state;
    for (int field = 4; field < 22; ++field) stat << " " << field;
    stat << " " << mark.started << " 0 0\n";
  }
  fs::path folder(const fs::path& relative) const {
    fs::create_directories(root / relative);
    return root / relative;
  }
};

const ProcessMark kLive{3000001, 500};
const ProcessMark kGone{3000002, 600};    // no process of its number
const ProcessMark kReused{3000003, 700};  // its number now another's, started at 900
const ProcessMark kZombie{3000004, 800};  // ended, not yet collected

TEST(ProcessMark, ReadsTheMachinesProcesses) {
  const ProcessMark self = thisProcessMark();
  EXPECT_GT(self.started, 0u);
  EXPECT_FALSE(processGone(self, "/proc"));
  EXPECT_TRUE(processGone({self.pid, self.started + 1}, "/proc")) << "another start: its number was handed on";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(processGone({child, self.started}, "/proc")) << "ended and collected";
  EXPECT_EQ(parentOf(self, "/proc"), ::getppid());
  EXPECT_EQ(parentOf({child, self.started}, "/proc"), std::nullopt);
  EXPECT_EQ(parentOf({self.pid, self.started + 1}, "/proc"), std::nullopt) << "another process of its number";
  EXPECT_EQ(groupMaker(programGroupName(3)), self);
  EXPECT_EQ(groupMaker(trialGroupName()), self);
}

TEST(CgroupSweep, RemovesOnlyEmptyGroupsOfMakersGone) {
  Machine m;
  m.runs(kLive);
  m.runs({kReused.pid, 900});
  m.runs(kZombie, 'Z');
  const std::string gone = markText(kGone);
  const CgroupLayout layout{false, m.folder("cg/memory/own").string(), m.folder("cg/pids/own").string()};
  m.folder("elsewhere");
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"arena-program-" + gone + "-0", true},
      {"arena-trial-" + gone, true},
      {"arena-program-" + markText(kReused) + "-1", true},
      {"arena-program-" + markText(kZombie) + "-0", true},
      {"arena-program-" + markText(kLive) + "-0", false},
      {"arena-program-" + markText(thisProcessMark()) + "-0", false},
      {"arena-program-" + gone + "-2", false},  // holds a process
      {"arena-program-1000058368-0", false},    // no mark: whose, nobody can tell
      {"arena-program-" + gone, false},
      {"arena-program-" + gone + "-1x", false},
      {"arena-trial-" + gone + "-0", false},
      {"user.slice", false},
  };
  for (const std::string& parent : {layout.memory, layout.pids}) {
    for (const auto& c : cases) fs::create_directories(fs::path(parent) / c.name);
    std::ofstream(fs::path(parent) / ("arena-program-" + gone + "-2") / "cgroup.procs") << "4242\n";
    fs::create_directory_symlink(m.root / "elsewhere", fs::path(parent) / ("arena-program-" + gone + "-3"));
  }

  const GroupsSwept swept = sweepGroupsOfTheGone(layout, m.proc);
  EXPECT_EQ(swept.removed, 8) << "four groups, in each of the two hierarchies";
  for (const std::string& parent : {layout.memory, layout.pids}) {
    for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::path(parent) / c.name), !c.removed) << parent << " " << c.name;
    const std::string busy = (fs::path(parent) / ("arena-program-" + gone + "-2")).string();
    EXPECT_NE(std::find(swept.busy.begin(), swept.busy.end(), busy), swept.busy.end()) << busy;
    EXPECT_TRUE(fs::is_symlink(fs::path(parent) / ("arena-program-" + gone + "-3"))) << "a link is no group";
  }
  EXPECT_TRUE(fs::is_directory(m.root / "elsewhere"));
}

TEST(CgroupSweep, KeepsEverythingWhereProcDoesNotShowThisProcess) {
  // Another namespace's /proc, or none: every maker would look gone, the live ones too.
  Machine m;
  fs::remove_all(m.proc);
  const std::string group = m.folder("cg/own/arena-program-" + markText(kGone) + "-0").string();
  const CgroupLayout unified{true, m.folder("cg/own").string(), m.folder("cg/own").string()};
  EXPECT_EQ(sweepGroupsOfTheGone(unified, m.proc).removed, 0);
  EXPECT_TRUE(fs::is_directory(group));
  m.runs(thisProcessMark());
  EXPECT_EQ(sweepGroupsOfTheGone(unified, m.proc).removed, 1) << "the unified hierarchy, swept once";
  EXPECT_FALSE(fs::exists(group));
}

TEST(WorkFolderSweep, RemovesGamesOfRunsGoneAndOwnGamesOver) {
  Machine m;
  m.runs(kLive);
  m.runs({kReused.pid, 900});
  const fs::path work = m.folder("work");
  const fs::path own = ladder::runFolder(work.string());
  const fs::path outside = m.folder("outside");
  std::ofstream(outside / "keep") << "x";
  m.folder("work/run-" + markText(kGone) + "/seed-1");
  fs::create_directory_symlink(outside, work / ("run-" + markText(kGone)) / "seed-1" / "link");
  fs::create_directory_symlink(outside, work / ("run-" + markText({kGone.pid + 10, 1})));
  fs::create_directories(own / "seed-5");
  fs::create_directories(own / "seed-6");
  fs::create_directories(own / "notes");
  std::ofstream(own / "seed-7") << "a file";
  fs::create_directory_symlink(outside, own / "seed-8");
  const struct {
    fs::path path;
    bool removed;
  } cases[] = {
      {work / ("run-" + markText(kGone)), true},
      {work / ("run-" + markText(kReused)), true},
      {work / ("run-" + markText(kLive)), false},
      {work / ("run-" + markText({kGone.pid + 10, 1})), false},  // a link: never followed
      {own / "seed-6", true},
      {own / "seed-5", false},  // under way
      {own / "notes", false},
      {own / "seed-7", false},
      {own / "seed-8", false},
      {work / "seed-3", false},  // no run's
      {work / ("run-" + markText(kGone) + "-x"), false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(fs::symlink_status(c.path))) fs::create_directories(c.path);
  }

  EXPECT_EQ(ladder::sweepWorkFolder(work.string(), {"seed-5"}, m.proc), 3);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), !c.removed) << c.path;
  EXPECT_TRUE(fs::exists(outside / "keep")) << "nothing a link leads to goes";
  EXPECT_TRUE(fs::is_directory(own));
}

}  // namespace
}  // namespace arena::programs
