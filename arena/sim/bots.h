// The built-in opponents' minds. Each looks at the world once per decision period.
#pragma once

#include <optional>

#include "arena/sim/game.h"
#include "arena/sim/random.h"
#include "arena/sim/world.h"

namespace arena {

/// The wind a built-in player blows this period, if any.
std::optional<game::Wind> decideWind(Controller controller, const World& world, std::uint32_t ownCloud,
                                     Random& whims);

}  // namespace arena
