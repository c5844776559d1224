// The built-in opponents' minds. Each looks at the world once per decision period.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arena/sim/decision.h"
#include "arena/sim/random.h"
#include "arena/sim/world.h"

namespace arena {

/// Who decides a thunderstorm's winds.
enum class Controller { Network, Idle, Drifter, Chaser, Zephy, Pilot };

/// A built-in opponent: the name --bots and the records give it, what it does (as the
/// README's list begins it), and how it decides its wind for the period; no `decide` for
/// one that never blows.
struct Opponent {
  using Decide = std::optional<Decision> (*)(const World& world, const ArenaCloud& own, std::int64_t step,
                                             Random& whims);
  Controller controller;
  const char* name;
  const char* does;
  Decide decide;
};

/// Every built-in opponent, once, in the order the help lists them: adding one is a row of
/// this table (arena/sim/bots.cpp) and its code.
std::span<const Opponent> builtInOpponents();
/// Their names as the help lists them: "idle, drifter, chaser, pilot, zephy".
std::string opponentList();

const char* controllerName(Controller controller);
/// Any controller's name, "network" too (as the records name it).
std::optional<Controller> controllerFromName(const std::string& name);
/// A built-in opponent of that name; none for "network", which is no opponent.
std::optional<Controller> opponentFromName(const std::string& name);
/// The controllers' names joined by commas, as --bots takes them; "" for none.
std::string controllerNames(const std::vector<Controller>& controllers);

/// What a built-in player decides this period (its wind, if any, and why), made at `step`;
/// nothing for a player that never decides (idle, network) or has no cloud.
std::optional<Decision> decideWind(Controller controller, const World& world, std::uint32_t ownCloud, std::int64_t step,
                                   Random& whims);

}  // namespace arena
