// Putting the built-in players into a game, and saying plainly why one did not fit.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "arena/sim/game.h"

namespace arena {

/// A built-in player as it joins: the same names in the real-time and the fast mode.
struct Seat {
  std::string name;
  Controller controller;
};

/// The opponents' seats, named after their strategy and place in the list: chaser-3.
std::vector<Seat> opponentSeats(const std::vector<Controller>& opponents);

/// A player found no room in the world: the game cannot be the one asked for.
struct NoRoom : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Joins every seat in order; throws NoRoom naming the first player that found no room,
/// its place among the seats, and why (the world is full, too small or too crowded).
void seatPlayers(Game& game, const std::vector<Seat>& seats);

/// Why a thunderstorm found no room in this game's world as it is now.
std::string whyNoRoom(const Game& game);

}  // namespace arena
