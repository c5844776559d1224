// Why a player blew the wind it did, as far as the arena can tell: what the built-in
// players and the in-process zephy report of each decision, and what the arena works out
// again for a network zephy from the state block it sent. Replays keep it for the viewer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/world_state.h"

namespace arena {

/// A shape a player draws over the world to show what it thinks, in world units.
struct Shape {
  enum class Kind { Line, Circle, Cross } kind = Kind::Cross;
  std::array<float, 4> at{};     ///< line: x1 y1 x2 y2; circle: x y r; cross: x y
  const char* colour = nullptr;  ///< one of game::kDrawColours; none: the player's own
};

/// How many numbers a shape of this kind has.
constexpr std::size_t numbersOf(Shape::Kind kind) {
  return kind == Shape::Kind::Line ? 4 : kind == Shape::Kind::Circle ? 3 : 2;
}

struct Decision {
  enum class Kind {
    Chase,  ///< heads for `target`, expecting to meet it after `time` seconds at `aim`
    Evade,  ///< turns aside from `threat`, which it would touch after `time` seconds
    Wait,   ///< found nothing worth a wind
    Drift,  ///< a whim: no reason beyond chance
    Note,   ///< what a network player says of itself: `note` and `shapes`
  };
  /// For a network player: whether the same steering, given the same state block, chose
  /// the wind that arrived.
  enum class Check {
    None,      ///< an in-process player: nothing to check
    Match,     ///< it did: the reasons are the player's own
    Mismatch,  ///< it did not (`arrived` holds what came): no reasons are claimed
    Skipped,   ///< not worked out again (`skipped` says why)
  };
  /// A course that was refused because it would meet a cloud at least as heavy.
  struct Refusal {
    std::uint32_t heavier = 0;  ///< that cloud's id
    float time = 0;             ///< when the course would touch it (the first such course)
    std::int64_t courses = 0;   ///< courses refused for this cloud
  };
  /// The refusals kept per decision: the distinct heavier clouds in the order met.
  static constexpr std::size_t kRefusalsKept = 8;

  Kind kind = Kind::Wait;
  std::int64_t step = 0;           ///< the step of the world it looked at
  std::optional<game::Wind> wind;  ///< the wind it blew (or meant to, on a mismatch)
  std::optional<std::uint32_t> target;
  std::optional<std::uint32_t> threat;
  float time = 0;
  float aimX = 0, aimY = 0;
  std::vector<Refusal> refused;
  std::int64_t refusedCourses = 0;  ///< every refused course, kept or not
  Check check = Check::None;
  std::optional<game::Wind> arrived;
  const char* skipped = "";
  std::string note;           ///< Note: the player's words, printable ASCII
  std::vector<Shape> shapes;  ///< Note: what it drew
};

}  // namespace arena
