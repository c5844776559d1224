// The numbers that make up the arena's rules (the wind's own rule is the game's).
#pragma once

#include <cstdint>

namespace arena {

/// Simulation step in seconds of game time: 40 steps are exactly one 0.801 s decision period.
inline constexpr double kStepSeconds = 0.801 / 40;
inline constexpr std::int64_t kStepsPerDecision = 40;
/// Gap left between a cloud and the rain cloud its wind ejects.
inline constexpr double kEjectaGap = 0.01;

}  // namespace arena
