/*
 * Finds what this machine offers for confining player programs, and puts into words what it lacks.
 * One entry point only looks; the other also starts a throwaway program through bubblewrap and
 * makes a throwaway control group, and drops a part that fails. Being root decides both whether
 * programs get users of their own and whether control groups are kept. Each shortfall becomes one
 * sentence in `missing`, carrying the reason gathered on the way.
 */
#include "arena/programs/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "arena/programs/cgroup.h"
#include "arena/programs/isolation.h"
#include "arena/programs/process_mark.h"

namespace arena::programs {
namespace {

std::string findBubblewrap() {
  if (::access("/usr/bin/bwrap", X_OK) == 0) return "/usr/bin/bwrap";
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  // Empty and relative entries are passed over, so the result never depends on the current folder:
  // with "/opt/bin::tools:/usr/local/bin" only /opt/bin/bwrap and /usr/local/bin/bwrap are tried.
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/bwrap";
    if (!folder.empty() && folder.front() == '/' && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Whether a trial program runs in the sandbox here; the reason when it does not.
std::string trialRun(const SandboxParts& parts) {
  SandboxView view{parts.bubblewrap, "true", "/tmp", {}, 1u << 20, {}};
  ProgramStart start;
  start.command = view.command;
  start.sandbox = sandboxCommand(view);
  if (parts.ownUsers) start.user = programUser(machinePid(), kMostProgramsPerGame - 1);
  // A writable array, because mkstemp puts the chosen name over the X's in place.
  char log[] = "/tmp/arena-sandbox-trial-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd < 0) return "cannot make a file for the trial";
  ::close(fd);
  start.logPath = log;
  // Stays empty when the trial succeeds, which the caller reads as a working sandbox.
  std::string why;
  try {
    const StartedProgram trial = startProgram(start);
    Ended ended;
    while (!(ended = programEnded(trial.pid)).ended) ::usleep(2000);
    if (trial.started >= 0) ::close(trial.started);
    if (ended.how != "exited with status 0") {
      std::ifstream said(log);
      std::string line;
      std::getline(said, line);
      // The log's first line is added when there is one: "exited with status 1" and "no
      // permission" give "a program in it exited with status 1: no permission".
      why = "a program in it " + ended.how + (line.empty() ? "" : ": " + line);
    }
  } catch (const std::exception& error) {
    why = error.what();
  }
  ::unlink(log);
  return why;
}

}  // namespace

// Runs no trial: a bubblewrap path here means the file can be executed, not that a sandbox starts.
// `missing` stays empty and the reason for absent control groups is dropped.
SandboxParts findSandbox() {
  SandboxParts parts;
  parts.ownUsers = ::geteuid() == 0;
  parts.bubblewrap = findBubblewrap();
  std::string why;
  parts.cgroups = machineCgroups(why);
  return parts;
}

// Every part is tried whatever the probe is for: a sandbox that fails its trial is not used.
SandboxParts probeSandbox(bool ownNetworks, const std::string& ownNetworksWhy, ProbeFor /*purpose*/) {
  SandboxParts parts;
  parts.ownUsers = ::geteuid() == 0;
  parts.bubblewrap = findBubblewrap();
  if (parts.bubblewrap.empty()) {
    parts.missing.push_back(
        "bubblewrap (bwrap) is not installed (Debian's package bubblewrap): programs would see "
        "this machine's files and processes, and keep whatever they start");
  } else if (const std::string why = trialRun(parts); !why.empty()) {
    parts.missing.push_back("bubblewrap cannot make a sandbox here (" + why +
                            "): programs would see this machine's "
                            "files and processes, and keep whatever they start");
    // Cleared only after the trial has used the path; from here an empty path stands for no
    // sandbox, whether bwrap is absent or failed.
    parts.bubblewrap.clear();
  }
  std::string why;
  parts.cgroups = machineCgroups(why);
  if (parts.cgroups && parts.ownUsers) {
    // Whether this process may make groups there: a trial one, at once removed.
    if (!ProgramCgroup::make(*parts.cgroups, trialGroupName(), {1u << 30, 16}, why)) {
      parts.cgroups.reset();
    }
  } else if (parts.cgroups) {
    parts.cgroups.reset();
    // machineCgroups succeeded on this branch, so the reason has to be set here for the shared
    // message below.
    why = "only root may make control groups here";
  }
  if (!parts.cgroups) {
    parts.missing.push_back("no control groups for programs (" + why +
                            "): memory is bounded for each process alone "
                            "and processes for the whole user");
  }
  if (!parts.ownUsers) {
    parts.missing.push_back(
        "the arena is not root, so programs run as its own user: they can read and write what "
        "that user can, where the sandbox lets them see it");
  }
  if (!ownNetworks) {
    parts.missing.push_back("programs have no network of their own (" + ownNetworksWhy +
                            "): they share this machine's, and can reach its services and other games");
  }
  return parts;
}

long machinePid() { return thisProcessMark().pid; }

}  // namespace arena::programs
