// The bounds every command that runs player programs gives them: a tournament, a trial and
// the league take them as one group of options, so that each names them alike and the
// league hands them on to its games unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "arena/programs/sandbox.h"

namespace arena {

/// Programs' clocks run this many times as fast by default, and at most this many times.
inline constexpr int kDefaultClockSpeed = 1;
inline constexpr int kMostClockSpeed = 1000;

struct ProgramBounds {
  double joinTimeoutSeconds = 10;
  double turnTimeoutSeconds = 5;
  programs::SandboxLimits limits;  ///< cpuSeconds 0: defaultCpuSeconds(decisions)
  /// Each program's clocks and sleeps run this many times as fast (1: its own).
  int clockSpeed = kDefaultClockSpeed;
  bool unsafe = false;  ///< play even where the sandbox is incomplete
};

/// The group's help heading, the same on every command that takes it.
inline constexpr char kProgramBoundsGroup[] = "Player programs' bounds";

/// The group's options on a command: --join-timeout, --turn-timeout, --program-memory,
/// --program-processes, --program-cpu, --program-output, --clock-speed, --unsafe-programs.
class ProgramOptions {
 public:
  ProgramOptions(CLI::App& app, ProgramBounds& bounds);
  ProgramOptions(const ProgramOptions&) = delete;
  ProgramOptions& operator=(const ProgramOptions&) = delete;

  /// Once the command line is parsed: the megabytes given, into the bounds' bytes.
  void finish();

  /// The group's options, each as the command declared it.
  const std::vector<CLI::Option*>& options() const { return options_; }

  /// Once the command line is parsed: the group's options as they were given there (each
  /// name and the very text of its values), for a game played with the same bounds
  /// elsewhere. What the group declares is all it hands on: a new bound needs no list here.
  std::vector<std::string> given() const;

 private:
  ProgramBounds& bounds_;
  std::uint64_t memoryMb_;
  std::uint64_t outputMb_;
  std::vector<CLI::Option*> options_;
};

}  // namespace arena
