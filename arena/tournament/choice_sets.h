// The Plackett–Luce fit of ratings.h for many games: the same model, prior and reading of
// ties, kept as the distinct choices the games hold and fitted by Newton's method, so that
// a league's hundred thousand games take a fraction of a second, and a game more takes a
// step or two from the last fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "arena/tournament/ratings.h"

namespace arena {

/// Games as the choices they hold: each set of players a place was chosen among (a strategy
/// with several players in it counts as many times), kept once with the games' weight in
/// all, and each item's wins. Games of a few seats among a few dozen items hold far fewer
/// distinct sets than choices, and the fit's every step costs the sets, not the games.
class ChoiceSets {
 public:
  /// `priorGames` virtual wins and losses of each item against the reference of strength
  /// 1, as in plackettLuce; it must be positive (it is what makes the maximum unique).
  explicit ChoiceSets(double priorGames = 1);

  /// Adds one game; its items are indices, and items() grows to cover them.
  void add(const TiedPlacing& placing);
  std::size_t items() const { return wins_.size(); }
  /// The distinct sets of two or more items kept (a set of one item tells nothing).
  std::size_t sets() const { return weight_.size(); }

  /// The strengths of plackettLuce(every game added, items(), priorGames): the same maximum,
  /// found to about 1e-10 of each strength (where MM stops at a step of 1e-13, which is
  /// farther from it when MM crawls). `start` (the last fit, say) is where the search begins;
  /// an item it does not cover starts at 1.
  std::vector<double> fit(const std::vector<double>& start = {}) const;

 private:
  struct Slope;
  void addChoice(std::vector<int> members, int winner, double weight);
  void evaluate(const std::vector<double>& s, Slope& slope, bool curvature) const;
  std::vector<double> mmStep(const std::vector<double>& s, const Slope& slope) const;

  double priorGames_;
  std::vector<double> wins_;  ///< each item's choices won, weighted, without the prior's
  // Each set's members are items_/counts_[begin_[s], begin_[s + 1]): its distinct items and
  // how many of its players each has; weight_[s] the games it was chosen among in all.
  std::vector<std::uint32_t> items_;
  std::vector<double> counts_;
  std::vector<std::size_t> begin_{0};
  std::vector<double> weight_;
  std::map<std::vector<int>, std::size_t> setOf_;  ///< the sorted players -> the set
};

}  // namespace arena
