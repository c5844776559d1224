// A process marked so that no later process can pass for it: its number and when it started.
// A number alone is soon another process's (the kernel hands numbers out again); the two
// together name one process for as long as the machine runs. Control groups and folders a
// process leaves behind carry its mark in their names, so that whoever finds them can tell
// whether their maker still runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arena::programs {

struct ProcessMark {
  long pid = 0;               ///< as this machine numbers it (machinePid)
  std::uint64_t started = 0;  ///< in the system's clock ticks since it booted
  bool operator==(const ProcessMark&) const = default;
};

/// This process's mark, read once (a game's host reads it before its /proc becomes its
/// namespace's, with machinePid).
ProcessMark thisProcessMark();

/// "<pid>-<started>", as names carry it.
std::string markText(const ProcessMark& mark);
/// The mark at the start of `text` and the length it takes; nothing unless `text` begins
/// with two numbers joined by '-'.
std::optional<std::pair<ProcessMark, std::size_t>> leadingMark(std::string_view text);

/// Whether the marked process is certainly gone, as `proc` (the machine's /proc) shows it:
/// no process of its number, one that started at another time, or one that has ended and
/// only waits to be collected (it runs nothing more). A process this cannot
/// tell about (a /proc that does not number processes as the marks do) is not gone.
bool processGone(const ProcessMark& mark, const std::string& proc);

/// The number of the marked process's parent, while it runs; nothing once it is gone (or
/// where `proc` cannot tell).
std::optional<long> parentOf(const ProcessMark& mark, const std::string& proc);

/// Waits until each of these processes is gone, or `most` has passed.
void awaitGone(const std::vector<ProcessMark>& marks, std::chrono::milliseconds most, const std::string& proc);

}  // namespace arena::programs
