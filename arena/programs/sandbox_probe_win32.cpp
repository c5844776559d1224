#include "arena/programs/sandbox.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <windows.h>

#include "arena/programs/isolation.h"
#include "arena/programs/windows_shared.h"

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

// A trial program that has not ended by then is taken to be stuck.
constexpr auto kTrialTime = std::chrono::seconds(30);
constexpr const char* kUsersLine = "a line of this user's own\n";

// What a trial program, started as every player program is, held and did.
struct ProgramsTrial {
  bool ended = false;                   ///< it ran to its end: what it did not do, it could not
  bool wrote = false;                   ///< it changed a file of this user's, or made one in its folder
  bool pastItsJob = false;              ///< it started a second process in a job that allows one
  std::optional<ProgramRights> rights;  ///< what its token held, when it could be read
  std::string why;                      ///< why it did not end, or its token could not be read
};

// A folder of this user's, made as its own programs make one: in its temporary folder, with
// a file in it. Empty when it cannot be made, with the reason in `why`.
fs::path userFolder(std::string& why) {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error) /
                    ("arena-trial-" + std::to_string(machinePid()) + "-" + std::to_string(::GetTickCount64()));
  if (error || !fs::create_directory(folder, error)) {
    why = "cannot make a folder for the trial in this user's temporary folder";
    return {};
  }
  std::ofstream mine(folder / "mine.txt", std::ios::binary);
  if (!(mine << kUsersLine) || (mine.close(), !mine)) {
    why = "cannot write a file for the trial in this user's temporary folder";
    fs::remove_all(folder, error);
    return {};
  }
  return folder;
}

// Starts a program as every player program is started, with the same token, in a job as
// theirs that allows it one process: it appends to a file of this user's, makes one beside
// it, and starts a second process that makes another.
ProgramsTrial tryProgram(const std::optional<ProgramCgroup>& job) {
  ProgramsTrial trial;
  const fs::path folder = userFolder(trial.why);
  if (folder.empty()) return trial;
  const fs::path mine = folder / "mine.txt", made = folder / "made.txt", second = folder / "second.txt";
  ProgramStart start;
  start.command = "echo trial>>\"" + toUtf8(mine.wstring()) + "\" & echo trial>\"" + toUtf8(made.wstring()) +
                  "\" & cmd /d /c echo trial>\"" + toUtf8(second.wstring()) + "\"";
  start.limits = SandboxLimits{};
  start.limits->cpuSeconds = defaultCpuSeconds(0);
  if (job) start.joinGroups = job->joinDescriptors();
  start.memoryPerProcess = !job;
  try {
    const int pid = startProgram(start).pid;
    const auto until = std::chrono::steady_clock::now() + kTrialTime;
    while (!(trial.ended = programEnded(pid).ended) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (trial.ended) {
      trial.rights = programRights(pid, trial.why);
    } else {
      trial.why = "it did not end within " + std::to_string(kTrialTime.count()) + " s";
    }
    endProgram(pid, trial.ended);
  } catch (const std::exception& refused) {
    trial.why = refused.what();
  }
  std::error_code error;
  trial.wrote = fs::file_size(mine, error) != std::char_traits<char>::length(kUsersLine) || fs::exists(made, error);
  trial.pastItsJob = job && fs::exists(second, error);
  fs::remove_all(folder, error);
  return trial;
}

bool rightsLost(const ProgramRights& rights) {
  return rights.privileges == 0 && rights.integrity <= SECURITY_MANDATORY_LOW_RID;
}

std::string integrityName(unsigned long level) {
  if (level < SECURITY_MANDATORY_LOW_RID) return "untrusted";
  if (level < SECURITY_MANDATORY_MEDIUM_RID) return "low";
  if (level < SECURITY_MANDATORY_HIGH_RID) return "medium";
  return level < SECURITY_MANDATORY_SYSTEM_RID ? "high" : "system";
}

// What a trial program kept of what a program should lose.
std::string whatItKept(const ProgramRights& rights) {
  std::string kept;
  if (rights.privileges > 0) kept = "held " + std::to_string(rights.privileges) + " privileges";
  if (rights.integrity > SECURITY_MANDATORY_LOW_RID) {
    kept += (kept.empty() ? "ran at " : " and ran at ") + integrityName(rights.integrity) + " integrity";
  }
  return kept;
}

// What the warning says of the programs' files: only what the programs' token and a trial
// program showed.
std::string filesWarning(const ProgramsTrial& trial) {
  const std::string noSandbox = "Windows has no sandbox for the programs' files here (Linux's bubblewrap)";
  const bool lost = trial.rights && rightsLost(*trial.rights);
  std::string rights;
  if (!trial.rights) {
    rights =
        ": programs are given a token without privileges and at low integrity, but a trial program could not "
        "show what they hold (" +
        trial.why + ")";
  } else if (lost) {
    rights = ": programs run without privileges and at low integrity";
  } else {
    rights = ", and programs cannot be started without privileges and at low integrity (a trial program " +
             whatItKept(*trial.rights) + "): they run as this user";
  }
  if (trial.wrote && trial.rights && !lost) return noSandbox + rights + ", and can read and write what it can";
  if (trial.wrote) {
    return noSandbox + rights + (lost ? ", yet" : ", and") +
           " a trial program changed a file of this user's: they can read and write what this user can";
  }
  if (!trial.ended) return noSandbox + rights + ": they may change this user's files, and can read them";
  if (lost) return noSandbox + rights + ", so that they cannot change this user's files, but they can read them";
  return noSandbox + rights + ", and a trial program could not change a file of this user's, but they can read them";
}

}  // namespace

SandboxParts findSandbox() {
  SandboxParts parts;
  std::string why;
  parts.cgroups = machineCgroups(why);
  return parts;
}

SandboxParts probeSandbox(bool ownNetworks, const std::string& ownNetworksWhy, ProbeFor purpose) {
  SandboxParts parts = findSandbox();
  std::string why;
  // Whether this process may make jobs: a trial one, kept for the trial program.
  const std::optional<ProgramCgroup> job =
      parts.cgroups ? ProgramCgroup::make(*parts.cgroups, "", {1u << 30, 1}, why) : std::nullopt;
  // What the warning says of the programs' bounds and files, a trial program shows (once, at
  // the tournament's start).
  const ProgramsTrial trial = purpose == ProbeFor::Warning ? tryProgram(job) : ProgramsTrial{};
  if (!job) {
    parts.cgroups.reset();
    parts.missing.push_back("no job objects for programs (" + why +
                            "): their memory, processes and processor time are not bounded");
  } else if (trial.pastItsJob) {
    parts.missing.push_back(
        "job objects do not hold programs to their bounds here (a trial program started a second process in a job "
        "that allows one): their processes are not bounded, and their memory and processor time may not be");
  }
  if (!programsLoseTheirRights()) {
    parts.missing.push_back(
        "Windows has no sandbox for the programs' files here (Linux's bubblewrap), and programs cannot be started "
        "at low integrity: they run as this user, and can read and write what it can");
  } else if (purpose == ProbeFor::Warning) {
    parts.missing.push_back(filesWarning(trial));
  } else {
    // A game's host says nothing of it: the tournament warned once, with its own trial.
    parts.missing.push_back("Windows has no sandbox for the programs' files here (Linux's bubblewrap)");
  }
  if (!ownNetworks) {
    parts.missing.push_back("programs have no network of their own (" + ownNetworksWhy +
                            "): they share this machine's, and can reach its services");
  }
  return parts;
}

long machinePid() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace arena::programs
