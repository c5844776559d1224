// Where the steering's decisions go: console lines and the wind itself.
#pragma once

#include <functional>
#include <iosfwd>

#include "game/world_state.h"

namespace steering {

using game::Cloud;
using game::Wind;
using game::WorldState;

/// The program's driver passes its console and a sink that sends over its connection;
/// simulations, tests and benchmarks pass their own.
struct SteeringIo {
  std::ostream& console;
  std::function<void(const Wind&)> sendWind;
};

/// A console that discards everything: for simulations, fuzzing and benchmarks, which
/// want the decisions and not the lines.
std::ostream& silentConsole();

}  // namespace steering
