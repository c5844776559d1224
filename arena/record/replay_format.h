// The words and places of a replay file, named once for the program that writes it and
// the one that draws it. Nothing here depends on the game, so the viewer needs no more.
#pragma once

#include <cstddef>

namespace arena::replay {

/// The header's "format" and "version". Version 2 names who absorbed a cloud and when
/// (an absorb event's "by_player", "by_name" and "step") and ends with the results line;
/// the viewer still draws version 1.
inline constexpr const char* kFormat = "arena-replay";
inline constexpr int kVersion = 2;

/// The key of the line after the last frame: {"results": <as --results writes them>}. A
/// replay without it was cut short (or is of version 1).
inline constexpr const char* kResults = "results";

/// A frame's "clouds" lists each cloud as an array, not an object: the clouds are most of
/// the file, and their keys would be most of the clouds.
inline constexpr std::size_t kCloudId = 0;
inline constexpr std::size_t kCloudKind = 1;   ///< kThunderstorm or kRain
inline constexpr std::size_t kCloudOwner = 2;  ///< player id, -1 for none
inline constexpr std::size_t kCloudX = 3;
inline constexpr std::size_t kCloudY = 4;
inline constexpr std::size_t kCloudVx = 5;
inline constexpr std::size_t kCloudVy = 6;
inline constexpr std::size_t kCloudMass = 7;
inline constexpr std::size_t kCloudFields = 8;

/// A cloud's kind.
inline constexpr const char* kThunderstorm = "T";
inline constexpr const char* kRain = "R";

/// An event's "type".
inline constexpr const char* kJoin = "join";
inline constexpr const char* kLeave = "leave";
inline constexpr const char* kWind = "wind";
inline constexpr const char* kAbsorb = "absorb";
/// Why a player blew what it did: "player", "step" (of the world it looked at), "kind",
/// and as they apply "wind" [wx, wy], "target" (cloud id), "time", "aim" [x, y], "threat",
/// "refused" [[heavier cloud id, time, courses], ...], "refused_courses", "check",
/// "arrived" [wx, wy], "skipped" (the reason). Came with version 2; older viewers pass it by.
inline constexpr const char* kDecision = "decision";

/// A decision's "kind".
inline constexpr const char* kChase = "chase";
inline constexpr const char* kEvade = "evade";
inline constexpr const char* kWait = "wait";
inline constexpr const char* kDrift = "drift";
/// A network player's decision, worked out again: its "check".
inline constexpr const char* kMatch = "match";
inline constexpr const char* kMismatch = "mismatch";
inline constexpr const char* kSkipped = "skipped";

}  // namespace arena::replay
