// Which replays the league keeps. Every game's result is kept for ever; its replay is kept
// while it is among the newest `games` of one of its entries or was played in the last
// `days` days, and never beyond `budget` bytes in all (the oldest replays go first).
#pragma once

#include <cstdint>
#include <string>

namespace arena::ladder {

struct ReplayKeeping {
  int games = 20;                                 ///< each entry's newest games keep their replays
  int days = 2;                                   ///< and so does every game of the last days
  std::uint64_t budget = std::uint64_t{2} << 30;  ///< bytes of replays in all, at most
};

/// Reads "games=20,days=2,budget=2G" (any of the three, in any order; budget in bytes, or
/// with K, M or G for KiB, MiB, GiB; "none" keeps no replay). Throws std::invalid_argument
/// with the reason.
ReplayKeeping parseReplayKeeping(const std::string& text);

/// The policy as parseReplayKeeping reads it.
std::string describe(const ReplayKeeping& keeping);

}  // namespace arena::ladder
