// Where the steering's decisions go: console lines and the wind itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "game/world_state.h"

namespace steering {

using game::Cloud;
using game::Wind;
using game::WorldState;

/// Why a steering step chose what it did, told as it happens: for whoever shows a game
/// (the arena's replays). Cloud numbers are indexes into the world's list.
class SteeringReasons {
 public:
  virtual ~SteeringReasons() = default;
  /// A course was given up: it would touch `heavier`, at least as heavy as us, after `time`.
  virtual void refusedCourse(std::int32_t heavier, float time) = 0;
  /// The step chases `target`, to meet it `horizon` seconds from now.
  virtual void chasing(std::size_t target, float horizon) = 0;
  /// The step turns aside from `threat`, which our course touches after `time`.
  virtual void evading(std::int32_t threat, float time) = 0;
};

/// The program's driver passes its console and a sink that sends over its connection;
/// simulations, tests and benchmarks pass their own.
struct SteeringIo {
  std::ostream& console;
  std::function<void(const Wind&)> sendWind;
  SteeringReasons* reasons = nullptr;  ///< told why, when set; the player program sets none
};

/// A console that discards everything: for simulations, fuzzing and benchmarks, which
/// want the decisions and not the lines.
std::ostream& silentConsole();

}  // namespace steering
