// The built-in opponents' minds. Each looks at the world once per decision period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/sim/decision.h"
#include "arena/sim/random.h"
#include "arena/sim/world.h"

namespace arena {

/// Who decides a thunderstorm's winds.
enum class Controller { Network, Idle, Drifter, Chaser, Zephy, Pilot };

const char* controllerName(Controller controller);
std::optional<Controller> controllerFromName(const std::string& name);
/// The controllers' names joined by commas, as --bots takes them; "" for none.
std::string controllerNames(const std::vector<Controller>& controllers);

/// What a built-in player decides this period (its wind, if any, and why), made at `step`;
/// nothing for a player that never decides (idle, network) or has no cloud.
std::optional<Decision> decideWind(Controller controller, const World& world, std::uint32_t ownCloud,
                                   std::int64_t step, Random& whims);

}  // namespace arena
