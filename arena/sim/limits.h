// The most a game may hold. The command line keeps every game within these, so every file a
// game writes is within them too, and whoever reads such a file back (a tally, the replay
// page) refuses one that is not: it cannot be a game's.
#pragma once

#include <cstddef>

namespace arena {

/// Clouds one world may hold at most (the largest --max-clouds): every state block and every
/// replay frame lists them all, and a million already makes a frame of some 50 MB.
inline constexpr std::size_t kMostClouds = 1'000'000;

/// Players seated in one game at most: the contestant, the built-in opponents (--bots) and
/// the player programs (--player) together. Each built-in player works out its steering over
/// the whole world every 0.801 s (up to half a second in a crowded one), so a game of a
/// thousand already takes minutes of the machine per second of play; the tournaments played
/// here have a handful. A real-time game may seat more network players than this over its
/// course, one connection at a time, but no more built-in ones.
inline constexpr std::size_t kMostPlayers = 1'000;

}  // namespace arena
