// The words of a replay file beside its fields (replay_fields.h), named once for the
// program that writes it and the one that draws it. Nothing here depends on the game, so
// the viewer needs no more.
#pragma once

#include <cstddef>
#include <string_view>

#include "arena/record/replay_fields.h"

namespace arena::replay {

/// The format's fields, their places and the page's, made from replay_format.json.
/// Version 3 writes what does not change for a cloud once, when it appears, and a frame
/// only what changed since the one before; version 2 named who absorbed a cloud and when
/// (an absorb event's "by_player", "by_name" and "step") and ended with the results line.
/// Versions 1 and 2 are still read.

/// The key of the line after the last frame: {"results": <as --results writes them>}. A
/// replay without it was cut short (or is of version 1).
inline constexpr const char* kResults = "results";

/// A cloud's kind.
inline constexpr const char* kThunderstorm = "T";
inline constexpr const char* kRain = "R";

/// A decision (its fields in replay_format.json) tells why a player blew what it did.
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
