// The operating system's side of tournaments between player programs: each game is hosted
// by a process in a network namespace of its own (a private loopback, so that every game
// listens on 127.0.0.1:1986 at once) and a process namespace of its own (so that every
// process of a game ends with its host, whatever the players start).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arena/programs/sandbox.h"

namespace arena::programs {

struct Launched {
  int pid = -1;
  int output = -1;  ///< read end of the host's standard output
};

/// Starts `path` with `args` (args[0] is the name), its standard output into a pipe, killed
/// if this process ends; with `isolated`, as the first process of new network and process
/// namespaces. Throws
/// std::system_error when the system refuses (EPERM: namespaces need root here).
Launched launchHost(const std::string& path, const std::vector<std::string>& args, bool isolated);

/// Whether games can be isolated here, and if not, why not.
struct Isolation {
  bool available = false;
  std::string why;  ///< when not available
};
Isolation probeIsolation();

/// A game's host is process 1 of a process namespace of its own, but sees the machine's
/// /proc, where its processes' numbers name others: gives it a mount namespace of its own
/// with a /proc of its namespace (the sandbox finds its processes there). Remembers this
/// process's number on the machine first (machinePid). Throws std::system_error.
void mountOwnProc();

/// A fresh network namespace has its loopback down: brings it up (if down). Throws
/// std::system_error.
void bringLoopbackUp();

/// How a player program is started.
struct ProgramStart {
  std::string command;  ///< run by /bin/sh -c
  std::string logPath;  ///< its output, or nowhere when empty
  /// In a network namespace of its own, where the game listens on 127.0.0.1:`port` for it
  /// alone: whatever connects there is this program, however it behaves afterwards.
  bool ownNetwork = false;
  std::uint16_t port = 1986;
  /// The sandbox's command line that runs `command` (sandboxCommand); empty: /bin/sh -c
  /// runs it as it is.
  std::vector<std::string> sandbox;
  std::optional<unsigned> user;         ///< runs as this user and group (the arena is root)
  std::optional<SandboxLimits> limits;  ///< each of its processes' rlimits
  bool memoryPerProcess = false;        ///< bound memory by rlimit too: no control group does
  bool processesPerUser = false;        ///< bound processes by rlimit too: the user is its own
  std::vector<int> joinGroups;          ///< control groups' process lists it joins (ProgramCgroup)
  /// Variables set for it besides this process's own (without a sandbox; the sandbox's
  /// command line sets its own).
  std::vector<std::pair<std::string, std::string>> environment;
};

struct StartedProgram {
  int pid = -1;
  int listener = -1;  ///< with ownNetwork, the game's listening socket in the program's network
  int started = -1;   ///< reads end of file once the program runs (or failed to start)
};

/// Starts a player program through /bin/sh -c (in its sandbox, when given one), reading
/// nothing, with no descriptor of this process but its output, in a process group of its
/// own, killed if this process ends. Throws std::system_error.
StartedProgram startProgram(const ProgramStart& start);

/// Whether the program has got as far as running its command (or has failed to): its join
/// clock starts then, not while the machine is still busy starting it. Closes
/// `started` once it has.
bool programRunning(int& started);

/// How long, since the machine started, some task was ready to run and kept waiting for a
/// processor (the kernel's pressure stall information): time in which a program may not have
/// had its chance. Zero where the kernel does not tell.
std::chrono::nanoseconds timeProcessorsWereShort();

/// The program's exit status, once it has ended; nothing while it runs.
struct Ended {
  bool ended = false;
  std::string how;                 ///< "exited with status 1", "killed by signal 11 (Segmentation fault)"
  bool overProcessorTime = false;  ///< the system ended it for its processor time
  bool overOutput = false;         ///< the system ended it for writing past its file-size bound
};
/// `sandboxed`: the program ran in its sandbox, which tells a signal as an exit status.
Ended programEnded(int pid, bool sandboxed = false);

/// Ends a program and whatever it started in its group, at once, and collects it (unless
/// it was collected already).
void endProgram(int pid, bool collected);

/// Kills a host (and with it its namespace's processes) and collects it; for a host that
/// overran its time.
void killHost(int pid);
/// Collects a host that closed its output; its exit description.
std::string reapHost(int pid);

/// The file this program runs from, to start game hosts of itself.
std::string selfPath();

/// Of the hosts' outputs, those that have something to read (or have ended), once one has
/// or `timeout` has passed.
std::vector<int> readyOutputs(const std::vector<int>& outputs, std::chrono::milliseconds timeout);
/// Reads what a ready output holds: the bytes read, 0 once it has ended (or failed).
std::size_t readOutput(int output, char* buffer, std::size_t size);
/// Closes a host's output or a program's start signal.
void closeDescriptor(int descriptor);

}  // namespace arena::programs
