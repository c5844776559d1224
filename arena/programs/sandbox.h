// The sandbox a player program runs in. A program is anyone's code: it runs as a user of its
// own with no capabilities and no way to gain any, sees the system read-only, the files its
// command names read-only and a small scratch folder of its own, and nothing of the
// tournament's files; its memory, processes, processor time and output are bounded. The
// mount view and the namespaces are bubblewrap's (Debian's bubblewrap); memory and processes
// are bounded by a control group of its own where the machine offers one, and by rlimits
// always.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arena/programs/cgroup.h"

namespace arena::programs {

/// What a player program may use; a program that runs into a bound loses its game.
struct SandboxLimits {
  std::uint64_t memoryBytes = 512ull << 20;  ///< all its processes together, scratch folder included
  int processes = 64;                        ///< processes and threads at once
  int cpuSeconds = 0;                        ///< processor time of each of its processes
  std::uint64_t outputBytes = 10ull << 20;   ///< what it writes into its log (and any one file)
  int openFiles = 64;                        ///< descriptors of each process: connections included
};

/// Default processor time: a program thinks at most about a second per decision, on average,
/// and may take a few seconds to start.
int defaultCpuSeconds(int decisions);

/// What of the sandbox this machine gives the arena.
struct SandboxParts {
  std::string bubblewrap;  ///< its path; empty when missing
  std::optional<CgroupLayout> cgroups;
  bool ownUsers = false;             ///< the arena is root and can give each program a user of its own
  std::vector<std::string> missing;  ///< each missing part: what it is and what that means
};

/// What a probe is for: the parts alone (a game's host, which says nothing of them), or
/// the parts and what each missing one lets a program do, as the tournament warns of it
/// once at its start (Windows starts a trial program for that).
enum class ProbeFor { Parts, Warning };

/// Looks for every part, and tries a program in the sandbox; `ownNetworks` says whether
/// games have networks of their own (see probeIsolation), a part of the sandbox too.
SandboxParts probeSandbox(bool ownNetworks, const std::string& ownNetworksWhy, ProbeFor purpose);
/// The parts, where a probe found them all: found again without trying them (a game's host
/// of a tournament that probed).
SandboxParts findSandbox();

/// The user a program runs as: one of its own, so that no two programs share files,
/// processes or process limits. `hostPid` is its game's host as this machine numbers it.
unsigned programUser(long hostPid, std::size_t program);
/// This process's id as the machine numbers it (a game's host is process 1 of its own
/// namespace, and many hosts run at once).
long machinePid();
/// Most programs in one game (each has a user of its own).
inline constexpr std::size_t kMostProgramsPerGame = 64;

/// How one program's view of the files is made.
struct SandboxView {
  std::string bubblewrap;
  std::string command;        ///< run by /bin/sh -c inside
  std::string workingFolder;  ///< the arena's, so that relative paths in the command work
  /// The tournament's own folders (results, logs, replays): never visible to a program.
  std::vector<std::string> hidden;
  std::uint64_t scratchBytes = 0;
  std::vector<std::pair<std::string, std::string>> environment;  ///< set inside, besides what it inherits
};

/// The folders a command names (any word that is an existing path), made absolute: each
/// file's folder, each folder itself. The program sees them read-only.
std::vector<std::string> namedFolders(const std::string& command, const std::string& workingFolder);

/// Why the view cannot be made: a tournament folder that holds a folder the program needs.
std::optional<std::string> viewConflict(const SandboxView& view);

/// bubblewrap's command line that runs the program in its sandbox.
std::vector<std::string> sandboxCommand(const SandboxView& view);

/// A program's exit status as the sandbox reports it: a program killed by a signal comes
/// out as 128 + the signal. The signal then, or 0.
int signalThroughSandbox(int exitStatus);

}  // namespace arena::programs
