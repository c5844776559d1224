// Where the steering's decisions go: console lines and the wind itself.
#pragma once

#include <functional>
#include <iosfwd>

#include "link/world_state.h"

namespace steering {

/// The program prints to standard output and sends over the process connection;
/// simulations, tests and benchmarks pass their own.
struct SteeringIo {
  std::ostream& console;
  std::function<void(const Wind&)> sendWind;
};

/// Standard output and the process-wide server connection.
SteeringIo programIo();

/// A console that discards everything: for simulations, fuzzing and benchmarks, which
/// want the decisions and not the lines.
std::ostream& silentConsole();

}  // namespace steering
