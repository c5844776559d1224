// The game as both programs see it: one tick's picture of the world, and a wind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace game {

/// One cloud, fields in the order a cloud line carries them.
struct Cloud {
  float x = 0;
  float y = 0;
  float vx = 0;
  float vy = 0;
  float mass = 0;  ///< radius is sqrt(mass); 0 or less means "ignore"
};

/// Clouds in arrival order (thunderstorms and rain clouds alike) and which one is ours.
struct WorldState {
  std::vector<Cloud> clouds;
  std::int32_t ownIndex = -1;    ///< index into clouds; only valid when hasOwnCloud()
  std::int32_t stateNumber = 0;  ///< the BEGIN_STATE frame number
};

/// A wind blown for a cloud: its magnitude is the mass the cloud gives up.
struct Wind {
  float wx = 0;
  float wy = 0;
};

/// True when ownIndex names an entry of clouds. Nothing may read the own cloud otherwise.
inline bool hasOwnCloud(const WorldState& world) {
  return world.ownIndex >= 0 && static_cast<std::size_t>(world.ownIndex) < world.clouds.size();
}

inline const Cloud& ownCloud(const WorldState& world) { return world.clouds[static_cast<std::size_t>(world.ownIndex)]; }

}  // namespace game
