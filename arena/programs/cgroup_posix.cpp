/*
 * Bounds a player program's memory and process count through the kernel's control group folders.
 * The layout found in this process's own cgroup listing says where new groups go; make creates the
 * folders there, writes the limits and opens the process lists through which a child joins. The
 * resulting object owns folders and descriptors, answers from the kernel's counters which bound
 * was hit, and removes the folders when destroyed. Groups whose maker died before that are found
 * again by the mark in their names and swept.
 */
#include "arena/programs/cgroup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

bool isFolder(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// A file that is missing or unreadable gives an empty string, which callers take as no
// controllers, no processes or a count of 0.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes a control file; the reason when the kernel refuses.
bool writeControl(const std::string& path, const std::string& value, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // The value goes out in a single write, since the kernel parses each write to a control file by
  // itself; a short write counts as refused.
  const bool ok = fd >= 0 && ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  if (!ok) why = "cannot write " + path + ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

// The count after `key` in a "key value" control file (memory.events, pids.events,
// memory.oom_control); 0 when absent.
long long counter(const std::string& path, const std::string& key) {
  std::istringstream lines(readAll(path));
  std::string name;
  long long value = 0;
  while (lines >> name >> value) {
    // The whole name must match: memory.oom_control also has an oom_kill_disable line, which must
    // not be read as oom_kill.
    if (name == key) return value;
  }
  return 0;
}

// "4:memory:/a/b" or "0::/a/b": the group of `controller` ("" for the unified hierarchy).
std::optional<std::string> groupOf(const std::string& selfCgroup, const std::string& controller) {
  std::istringstream lines(selfCgroup);
  for (std::string line; std::getline(lines, line);) {
    // In "4:memory:/a/b" the colons are at 1 and 8, so the controllers are "memory" and the group
    // "/a/b". Only the first two colons divide the line; a path may hold more.
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::istringstream names(controllers);
    // The unified hierarchy's line has an empty controller list, which the loop below never splits
    // into a name, so it is matched here. Lists such as "cpu,cpuacct" are compared name by name.
    bool matches = controller.empty() && controllers.empty();
    for (std::string name; !matches && std::getline(names, name, ',');) matches = name == controller;
    if (matches) return line.substr(second + 1);
  }
  return std::nullopt;
}

// Whether a group's process list names any process.
bool holdsProcesses(const std::string& group) {
  return readAll(group + "/cgroup.procs").find_first_not_of(" \n") != std::string::npos;
}

}  // namespace

std::optional<CgroupLayout> findCgroups(const std::string& selfCgroup, const std::string& root, std::string& why) {
  // One hierarchy per controller (version 1) where they are mounted so: then the unified one
  // holds none of them.
  const auto memory = groupOf(selfCgroup, "memory"), pids = groupOf(selfCgroup, "pids");
  // The listed path may not exist under this mount, as can happen inside a container; the unified
  // hierarchy is then tried instead.
  if (memory && pids && isFolder(root + "/memory" + *memory) && isFolder(root + "/pids" + *pids)) {
    return CgroupLayout{false, root + "/memory" + *memory, root + "/pids" + *pids};
  }
  const auto unified = groupOf(selfCgroup, "");
  if (unified) {
    std::istringstream controllers(readAll(root + "/cgroup.controllers"));
    bool hasMemory = false, hasPids = false;
    for (std::string name; controllers >> name;) {
      hasMemory = hasMemory || name == "memory";
      hasPids = hasPids || name == "pids";
    }
    // For the root group "/" the folder is root itself, without a trailing slash; "/a/b" is
    // appended as it stands.
    const std::string own = root + (*unified == "/" ? "" : *unified);
    if (hasMemory && hasPids && isFolder(own)) return CgroupLayout{true, own, own};
  }
  why = "the kernel offers no memory and process controllers here";
  return std::nullopt;
}

std::optional<CgroupLayout> machineCgroups(std::string& why) {
  return findCgroups(readAll("/proc/self/cgroup"), "/sys/fs/cgroup", why);
}

std::optional<ProgramCgroup> ProgramCgroup::make(const CgroupLayout& layout, const std::string& name,
                                                 CgroupLimits limits, std::string& why) {
  std::vector<std::string> folders{layout.memory + "/" + name};
  if (!layout.unified) folders.push_back(layout.pids + "/" + name);
  // A child group gets its memory.max and pids.max files only when its parent hands these
  // controllers down. Done before any folder is made, so a refusal leaves nothing to remove.
  if (layout.unified && !writeControl(layout.memory + "/cgroup.subtree_control", "+memory +pids", why)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A folder already there under this name is taken over and its limits are written anew.
    if (::mkdir(folders[i].c_str(), 0755) != 0 && errno != EEXIST) {
      why = "cannot make " + folders[i] + ": " + std::strerror(errno);
      // Keeps just the folders before the failed one: if the second fails, partial holds the
      // memory folder and its destructor removes it.
      folders.resize(i);
      ProgramCgroup partial(layout.unified, std::move(folders));  // removes what was made
      return std::nullopt;
    }
  }
  // From here the group owns the folders, so each failing return below also removes them and
  // closes what was opened.
  ProgramCgroup group(layout.unified, std::move(folders));
  const std::string memory = std::to_string(limits.memoryBytes), processes = std::to_string(limits.processes);
  const std::string& first = group.folders_.front();
  const std::string& last = group.folders_.back();
  bool ok = false;
  if (layout.unified) {
    // No swap: memory beyond the bound is refused, not written out to disk.
    ok = writeControl(first + "/memory.max", memory, why) && writeControl(first + "/pids.max", processes, why) &&
         (::access((first + "/memory.swap.max").c_str(), F_OK) != 0 ||
          writeControl(first + "/memory.swap.max", "0", why));
  } else {
    // The order matters: the kernel refuses a memory-plus-swap limit below the memory limit, so
    // the memory limit is lowered first. The swap file is absent where swap is not accounted, and
    // is then skipped.
    ok = writeControl(first + "/memory.limit_in_bytes", memory, why) &&
         (::access((first + "/memory.memsw.limit_in_bytes").c_str(), F_OK) != 0 ||
          writeControl(first + "/memory.memsw.limit_in_bytes", memory, why)) &&
         writeControl(last + "/pids.max", processes, why);
  }
  for (const std::string& folder : group.folders_) {
    const int fd = ok ? ::open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (ok && fd < 0) {
      why = "cannot open " + folder + "/cgroup.procs: " + std::strerror(errno);
      ok = false;
    }
    if (fd >= 0) group.join_.push_back(fd);
  }
  if (!ok) return std::nullopt;
  return group;
}

GroupsSwept sweepGroupsOfTheGone(const CgroupLayout& layout, const std::string& proc) {
  GroupsSwept swept;
  std::vector<std::string> parents{layout.memory};
  // Under the unified hierarchy both names are one folder; visiting it twice would list its busy
  // groups twice.
  if (layout.pids != layout.memory) parents.push_back(layout.pids);
  for (const std::string& parent : parents) {
    std::vector<fs::path> groups;
    std::error_code error;
    for (fs::directory_iterator i(parent, error), end; !error && i != end; i.increment(error)) {
      const auto maker = groupMaker(i->path().filename().string());
      std::error_code unseen;
      // A symbolic link bearing a group's name is not followed. Matches are collected first and
      // removed after the listing, so the folder does not change while it is read.
      if (maker && i->symlink_status(unseen).type() == fs::file_type::directory && processGone(*maker, proc)) {
        groups.push_back(i->path());
      }
    }
    for (const fs::path& group : groups) {
      // A process still in it is not known to be the program's (its number may be another's
      // by now): the group waits for it to end, and for the next sweep.
      if (holdsProcesses(group.string())) {
        swept.busy.push_back(group.string());
      } else if (::rmdir(group.c_str()) == 0) {
        // Counts folders, not programs: with one hierarchy per controller, a program's group
        // counts once under each.
        ++swept.removed;
      }
    }
  }
  return swept;
}

GroupsSwept sweepMachineGroups() {
  std::string why;
  const std::optional<CgroupLayout> layout = machineCgroups(why);
  return layout ? sweepGroupsOfTheGone(*layout, "/proc") : GroupsSwept{};
}

std::vector<ProcessMark> groupMakersUnder(const std::vector<int>& parents, const std::string& proc) {
  std::string why;
  const std::optional<CgroupLayout> layout = machineCgroups(why);
  std::vector<ProcessMark> makers;
  std::error_code error;
  // Every group is in the memory hierarchy: its folder there names them all.
  for (fs::directory_iterator i(layout ? layout->memory : "", error), end; !error && i != end; i.increment(error)) {
    const auto maker = groupMaker(i->path().filename().string());
    const auto parent = maker ? parentOf(*maker, proc) : std::nullopt;
    // A maker has one group per program, so three programs give three folders but a single mark
    // here.
    if (parent && std::find(parents.begin(), parents.end(), *parent) != parents.end() &&
        std::find(makers.begin(), makers.end(), *maker) == makers.end()) {
      makers.push_back(*maker);
    }
  }
  return makers;
}

ProgramCgroup::ProgramCgroup(ProgramCgroup&& other) noexcept
    : unified_(other.unified_), folders_(std::move(other.folders_)), join_(std::move(other.join_)) {
  // The emptied source must neither close the descriptors nor remove the folders that now belong
  // to the new object.
  other.folders_.clear();
  other.join_.clear();
}

ProgramCgroup::~ProgramCgroup() {
  for (const int fd : join_) ::close(fd);
  // A group cannot go while a process is in it, and a killed one leaves in a moment.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    // Waits at most about a second per folder (200 tries, 5 ms apart), and only while the kernel
    // reports it busy; any other error, such as a folder already gone, ends the tries at once.
    for (int attempt = 0; attempt < 200 && ::rmdir(folder->c_str()) != 0 && errno == EBUSY; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

ProgramCgroup::Hits ProgramCgroup::hits() const {
  // A moved-from group has no folders, and front() on an empty vector is undefined.
  if (folders_.empty()) return {};
  const std::string& memory = folders_.front();
  const std::string& pids = folders_.back();
  const long long oomKills =
      unified_ ? counter(memory + "/memory.events", "oom_kill") : counter(memory + "/memory.oom_control", "oom_kill");
  return {oomKills > 0, counter(pids + "/pids.events", "max") > 0};
}

}  // namespace arena::programs
