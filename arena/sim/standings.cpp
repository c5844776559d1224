/*
 * Sorts pointers to the players, then numbers them in one pass, with fareAlike deciding which
 * neighbours share a place.
 */
#include "arena/sim/standings.h"

#include <algorithm>

namespace arena {

std::vector<Standing> standings(const std::vector<Player>& players) {
  std::vector<const Player*> order;
  order.reserve(players.size());
  for (const Player& p : players) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const Player* a, const Player* b) {
    if (a->alive != b->alive) return a->alive;
    if (a->alive) return a->finalMass > b->finalMass;
    return a->absorbedAt > b->absorbedAt;
  });
  std::vector<Standing> result;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool tied = i > 0 && fareAlike(*order[i], *order[i - 1]);
    // Copying the previous place carries it through a whole run of ties: survivors of masses 9, 7,
    // 7, 7, 4 get 1, 2, 2, 2, 5.
    result.push_back({order[i], tied ? result.back().place : static_cast<int>(i) + 1});
  }
  return result;
}

bool fareAlike(const Player& a, const Player& b) {
  if (a.alive != b.alive) return false;
  // Must compare the same fields as the sort above, or equals might not end up adjacent.
  return a.alive ? a.finalMass == b.finalMass : a.absorbedAt == b.absorbedAt;
}

std::vector<Standing> standings(const Game& game) { return standings(game.players()); }

}  // namespace arena
