#include "arena/tournament/seating.h"

#include <cmath>
#include <cstdio>

namespace arena {

std::vector<Seat> opponentSeats(const std::vector<Controller>& opponents) {
  std::vector<Seat> seats;
  for (std::size_t i = 0; i < opponents.size(); ++i) {
    seats.push_back({std::string(controllerName(opponents[i])) + "-" + std::to_string(i + 1), opponents[i]});
  }
  return seats;
}

void seatPlayers(Game& game, const std::vector<Seat>& seats) {
  for (std::size_t i = 0; i < seats.size(); ++i) {
    if (game.join(seats[i].name, seats[i].controller)) continue;
    throw NoRoom("cannot place " + seats[i].name + " (player " + std::to_string(i + 1) + " of " +
                 std::to_string(seats.size()) + "): " + whyNoRoom(game));
  }
}

std::string whyNoRoom(const Game& game) {
  const GameSettings& s = game.settings();
  const World& world = game.world();
  char text[320];
  if (world.full()) {
    std::snprintf(text, sizeof text, "the world already holds its %zu clouds (--max-clouds)", world.maxClouds());
    return text;
  }
  const double radius = std::sqrt(s.playerMass);
  if (2 * radius > std::min(s.width, s.height)) {
    std::snprintf(text, sizeof text, "the world (%gx%g) is too small for a thunderstorm of mass %g (radius %.3g)",
                  s.width, s.height, s.playerMass, radius);
    return text;
  }
  std::snprintf(text, sizeof text,
                "no free spot for a thunderstorm of mass %g (radius %.3g) among the %zu clouds of the %gx%g world: "
                "it is too small or too crowded (--width, --height, --rain, --player-mass)",
                s.playerMass, radius, world.clouds().size(), s.width, s.height);
  return text;
}

}  // namespace arena
