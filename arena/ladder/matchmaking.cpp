#include "arena/ladder/matchmaking.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

namespace arena::ladder {

std::vector<int> pickGame(const std::vector<Candidate>& free, std::size_t seats) {
  const auto lessSure = [](const Candidate& a, const Candidate& b) {
    return std::make_tuple(-a.deviation, a.games, a.id) < std::make_tuple(-b.deviation, b.games, b.id);
  };
  std::vector<Candidate> programs;
  std::copy_if(free.begin(), free.end(), std::back_inserter(programs), [](const Candidate& c) { return c.program; });
  if (programs.empty() || seats == 0) return {};
  const Candidate first = *std::min_element(programs.begin(), programs.end(), lessSure);
  std::vector<Candidate> order = free;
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
