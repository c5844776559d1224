// One tick's picture of the world, as the server reported it.
#pragma once

#include <cstdint>
#include <vector>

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

/// The wind we send for our own cloud.
struct Wind {
  float wx = 0;
  float wy = 0;
};

/// True when ownIndex names an entry of clouds. Nothing may read the own cloud otherwise.
inline bool hasOwnCloud(const WorldState& world) {
  return world.ownIndex >= 0 && static_cast<std::size_t>(world.ownIndex) < world.clouds.size();
}

inline const Cloud& ownCloud(const WorldState& world) {
  return world.clouds[static_cast<std::size_t>(world.ownIndex)];
}
