// The rule that binds a player's arithmetic to the server's physics.
#pragma once

namespace game {

/// A wind w changes the velocity of a cloud of mass m by kWindFactor * w / sqrt(m).
inline constexpr double kWindFactor = 5;

}  // namespace game
