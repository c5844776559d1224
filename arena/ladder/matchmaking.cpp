#include "arena/ladder/matchmaking.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace arena::ladder {

std::vector<int> pickGame(const std::vector<Candidate>& free, std::size_t seats) {
  if (free.empty() || seats == 0) return {};
  std::vector<Candidate> order = free;
  const auto lessSure = [](const Candidate& a, const Candidate& b) {
    return std::make_tuple(-a.deviation, a.games, a.id) < std::make_tuple(-b.deviation, b.games, b.id);
  };
  const Candidate first = *std::min_element(order.begin(), order.end(), lessSure);
  const auto distance = [&first](const Candidate& c) {
    return std::abs(c.rating - first.rating) / std::sqrt(c.deviation * c.deviation + first.deviation * first.deviation);
  };
  std::erase_if(order, [&first](const Candidate& c) { return c.id == first.id; });
  std::stable_sort(order.begin(), order.end(), [&](const Candidate& a, const Candidate& b) {
    const double da = distance(a), db = distance(b);
    if (da != db) return da < db;
    return lessSure(a, b);
  });
  std::vector<int> game{first.id};
  for (std::size_t i = 0; i < order.size() && game.size() < seats; ++i) game.push_back(order[i].id);
  return game;
}

}  // namespace arena::ladder
