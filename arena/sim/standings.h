// Who did best, by the game's own rule: what the results, the tournaments and anything the
// server tells its players rank by.
#pragma once

#include <vector>

#include "arena/sim/game.h"

namespace arena {

struct Standing {
  const Player* player;
  int place;  ///< 1 is best: survivors by final mass, then the absorbed, latest first
};

/// Whether two players fared exactly alike: survivors of the same final mass, or absorbed at
/// the same moment. They share a place.
bool fareAlike(const Player& a, const Player& b);

/// Best first; players who fare alike keep their order and share the best of their places
/// (two second: 1, 2, 2, 4). The standings point into players.
std::vector<Standing> standings(const std::vector<Player>& players);
std::vector<Standing> standings(const Game& game);

}  // namespace arena
