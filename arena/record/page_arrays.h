// The places in the replay page's compact arrays (the frames viewerData and the live feed
// hand the page), named once: the story builds its arrays with these numbers, and the
// page is given the same numbers when it is written, so that the two cannot drift apart.
// Arrays rather than objects: the clouds of every frame are most of a page, and their
// keys would be most of the clouds.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace arena::page {

/// A cloud: [id, x, y, mass] for rain, and a thunderstorm has its owner after them. Only a
/// thunderstorm's array is long enough to hold kCloudOwner.
inline constexpr std::size_t kCloudId = 0;
inline constexpr std::size_t kCloudX = 1;
inline constexpr std::size_t kCloudY = 2;
inline constexpr std::size_t kCloudMass = 3;
inline constexpr std::size_t kCloudOwner = 4;  ///< player id, -1 for none
inline constexpr std::size_t kRainFields = 4;
inline constexpr std::size_t kStormFields = 5;
static_assert(kRainFields == kCloudOwner && kStormFields == kCloudOwner + 1,
              "the page tells a storm from rain by whether its array reaches the owner");

/// A wind blown since the frame before: [player, cloud, wx, wy].
inline constexpr std::size_t kWindPlayer = 0;
inline constexpr std::size_t kWindCloud = 1;
inline constexpr std::size_t kWindX = 2;
inline constexpr std::size_t kWindY = 3;
inline constexpr std::size_t kWindFields = 4;

/// A cloud absorbed since the frame before: [x, y, r, owner], owner -1 for rain.
inline constexpr std::size_t kAbsorbedX = 0;
inline constexpr std::size_t kAbsorbedY = 1;
inline constexpr std::size_t kAbsorbedR = 2;
inline constexpr std::size_t kAbsorbedOwner = 3;
inline constexpr std::size_t kAbsorbedFields = 4;

/// A frame: [step, time, clouds, winds, absorbed].
inline constexpr std::size_t kFrameStep = 0;
inline constexpr std::size_t kFrameTime = 1;
inline constexpr std::size_t kFrameClouds = 2;
inline constexpr std::size_t kFrameWinds = 3;
inline constexpr std::size_t kFrameAbsorbed = 4;
inline constexpr std::size_t kFrameFields = 5;

/// The places above as the page reads them (its /*ARRAYS*/).
inline nlohmann::json arraysJson() {
  return {{"cloud", {{"id", kCloudId}, {"x", kCloudX}, {"y", kCloudY}, {"mass", kCloudMass}, {"owner", kCloudOwner}}},
          {"wind", {{"player", kWindPlayer}, {"cloud", kWindCloud}, {"x", kWindX}, {"y", kWindY}}},
          {"absorbed", {{"x", kAbsorbedX}, {"y", kAbsorbedY}, {"r", kAbsorbedR}, {"owner", kAbsorbedOwner}}},
          {"frame",
           {{"step", kFrameStep},
            {"time", kFrameTime},
            {"clouds", kFrameClouds},
            {"winds", kFrameWinds},
            {"absorbed", kFrameAbsorbed}}}};
}

}  // namespace arena::page
