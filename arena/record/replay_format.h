// The words and places of a replay file, named once for the program that writes it and
// the one that draws it. Nothing here depends on the game, so the viewer needs no more.
#pragma once

#include <cstddef>
#include <string_view>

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
/// What a network player said of itself (NOTE and DRAW): "note", its words, and "shapes",
/// each [kind, colour or null, numbers...]: ["line", c, x1, y1, x2, y2], ["circle", c, x, y,
/// r], ["cross", c, x, y], in world units. At most one a decision period of its player, a
/// few saved up, within a budget per game (game/protocol_words.h): what is over the bound is
/// left out, and the results line counts it ("notes_left_out").
inline constexpr const char* kNote = "note";
inline constexpr const char* kLine = "line";
inline constexpr const char* kCircle = "circle";
inline constexpr const char* kCross = "cross";
/// How many numbers a shape of that kind has; 0 for no kind of shape.
inline std::size_t shapeNumbers(std::string_view kind) {
  return kind == kLine ? 4 : kind == kCircle ? 3 : kind == kCross ? 2 : 0;
}
/// The most shapes and characters a decision holds (a replay may come from anywhere).
inline constexpr std::size_t kMostShapes = 8;
inline constexpr std::size_t kMostNoteLength = 160;
/// A network player's decision, worked out again: its "check".
inline constexpr const char* kMatch = "match";
inline constexpr const char* kMismatch = "mismatch";
inline constexpr const char* kSkipped = "skipped";

}  // namespace arena::replay
