// The built-in opponents' minds. Each looks at the world once per decision period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "arena/sim/random.h"
#include "arena/sim/world.h"

namespace arena {

/// Who decides a thunderstorm's winds.
enum class Controller { Network, Idle, Drifter, Chaser, Zephy };

const char* controllerName(Controller controller);
std::optional<Controller> controllerFromName(const std::string& name);

/// The wind a built-in player blows this period, if any.
std::optional<game::Wind> decideWind(Controller controller, const World& world, std::uint32_t ownCloud,
                                     Random& whims);

}  // namespace arena
