// A control group of its own for each player program: the memory and the processes of the
// program and of everything it starts, bounded together by the kernel (a per-process rlimit
// cannot see a program that spreads itself over many processes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena/programs/process_mark.h"

namespace arena::programs {

/// Where this machine keeps the memory and process controllers, as seen from this process:
/// one folder each (the same folder under a single unified hierarchy).
struct CgroupLayout {
  bool unified = false;  ///< one hierarchy (memory.max, pids.max) rather than one per controller
  std::string memory;    ///< this process's own group of the memory controller
  std::string pids;      ///< and of the process controller
};

/// Reads the layout from /proc/self/cgroup's text and the file system under `root`
/// (/sys/fs/cgroup); nothing when either controller is missing, with the reason in `why`.
std::optional<CgroupLayout> findCgroups(const std::string& selfCgroup, const std::string& root, std::string& why);
/// The layout of this machine, as the kernel shows it to this process.
std::optional<CgroupLayout> machineCgroups(std::string& why);

struct CgroupLimits {
  std::uint64_t memoryBytes = 0;
  int processes = 0;
};

class ProgramCgroup {
 public:
  /// Makes the groups `name` below this process's own, with the limits set; nothing when the
  /// system refuses, with the reason in `why`.
  static std::optional<ProgramCgroup> make(const CgroupLayout& layout, const std::string& name, CgroupLimits limits,
                                           std::string& why);
  ProgramCgroup(ProgramCgroup&& other) noexcept;
  ProgramCgroup& operator=(ProgramCgroup&&) = delete;
  ProgramCgroup(const ProgramCgroup&) = delete;
  ProgramCgroup& operator=(const ProgramCgroup&) = delete;
  /// Removes the groups, once what was in them has gone (a killed process takes a moment).
  ~ProgramCgroup();

  /// The groups' process lists, open for writing: a new process writes "0" into each to join
  /// them before it runs the program (a plain write, safe between fork and exec).
  const std::vector<int>& joinDescriptors() const { return join_; }

  /// Which bound the program ran into: the kernel killed one of its processes for memory, or
  /// refused it a new process.
  struct Hits {
    bool memory = false;
    bool processes = false;
    bool processorTime = false;  ///< where the group bounds it (Windows); Linux's rlimit signals it
  };
  Hits hits() const;

 private:
  ProgramCgroup(bool unified, std::vector<std::string> folders) : unified_(unified), folders_(std::move(folders)) {}
  bool unified_;
  std::vector<std::string> folders_;  ///< memory first, then processes (one folder when unified)
  std::vector<int> join_;
  int notices_ = -1;     ///< where the system tells of bounds hit, where it tells (a job object's port)
  mutable Hits seen_{};  ///< what it has told so far
};

/// The names of the groups this process makes, its mark in each: a group outlives a maker
/// killed outright (its destructor never runs), and whoever finds it can tell by the mark
/// whether the maker is gone. A player program's: "arena-program-<mark>-<index>"; the
/// sandbox's trial: "arena-trial-<mark>".
std::string programGroupName(std::size_t index);
std::string trialGroupName();
/// The mark in a name these give; nothing for any other name (a group no arena made).
std::optional<ProcessMark> groupMaker(std::string_view name);

struct GroupsSwept {
  int removed = 0;
  std::vector<std::string> busy;  ///< groups of makers gone that still hold processes: kept
};
/// Removes, below the layout's own groups, the groups whose maker is gone (as `proc` shows the
/// machine's processes) and which hold no process. Any other folder stays: a live maker's
/// (empty until its program joins it), one that holds processes, one of another name.
GroupsSwept sweepGroupsOfTheGone(const CgroupLayout& layout, const std::string& proc);
/// The same on this machine's groups and /proc; nothing where there are no control groups.
/// On Windows nothing: a job object ends with the last handle to it, however its holder died.
GroupsSwept sweepMachineGroups();
/// The makers of this machine's groups whose parent is one of `parents`, as `proc` shows them:
/// the hosts of game arenas about to be ended, which die a moment after their arenas and
/// leave their groups to be swept once gone. None on Windows.
std::vector<ProcessMark> groupMakersUnder(const std::vector<int>& parents, const std::string& proc);

}  // namespace arena::programs
