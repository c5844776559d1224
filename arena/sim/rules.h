// The numbers that make up the game's rules.
#pragma once

#include <cstdint>

namespace arena {

/// Simulation step in seconds of game time: 40 steps are exactly one 0.801 s decision period.
inline constexpr double kStepSeconds = 0.801 / 40;
inline constexpr std::int64_t kStepsPerDecision = 40;
/// A wind changes velocity by kWindFactor * w / sqrt(mass).
inline constexpr double kWindFactor = 5;
/// Gap left between a cloud and the rain cloud its wind ejects.
inline constexpr double kEjectaGap = 0.01;
/// Longest accepted player name.
inline constexpr std::size_t kMaxNameLength = 32;

}  // namespace arena
