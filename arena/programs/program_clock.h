// A player program's clocks, sped up: Debian's libfaketime, preloaded into the program, makes
// its clocks and its sleeps run N times as fast. A lockstep game does not depend on how long
// anything takes, so a program that paces itself by the clock plays the same game, sooner.
// A program the library cannot reach (linked statically, or reading the time by other
// means) keeps its own clock: its game is still right, only slower.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace arena::programs {

/// The library, found where Debian installs it (its build for programs with threads), or
/// empty when it is not installed.
std::string findClockLibrary();
/// Why there is none: what to install, or that this system has no such library.
std::string whyNoClockLibrary();

/// The variables that give a program started with them a clock `speed` times as fast.
std::vector<std::pair<std::string, std::string>> fastClockEnvironment(int speed, const std::string& library);

/// Whether the process runs with the library loaded (read from its memory map).
bool clockLibraryLoaded(int pid, const std::string& library);

/// The process and every process it started, as far as /proc tells (the machine's ids).
std::vector<int> processTree(int pid);

}  // namespace arena::programs
