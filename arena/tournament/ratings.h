// The statistics behind the tournament's table: medians, intervals of a mean, and ratings
// fitted to the finishing orders of many games.
#pragma once

#include <cstddef>
#include <vector>

namespace arena {

/// The middle value, or the mean of the two middle values of an even count; 0 for none.
double median(std::vector<double> values);

/// A mean and its 95 % interval by the normal approximation, mean ± 1.96·s/√n with s the
/// sample standard deviation. Fewer than two values have no spread to go by: their bounds
/// are NaN.
struct MeanInterval {
  double mean = 0;
  double low = 0;
  double high = 0;
};
MeanInterval meanWithInterval(const std::vector<double>& values);

/// One game's finishing order, best first: the item (strategy) that took each place. An item
/// may hold several places, when it had several players in the game.
using Placing = std::vector<int>;

/// Strengths of the Plackett–Luce model fitted to the placings by the MM algorithm of Hunter
/// (2004, "MM algorithms for generalized Bradley–Terry models", Annals of Statistics 32(1)).
/// A player finishes first among those still unplaced with probability its strength over
/// their sum; a placing of n players is n − 1 such choices.
///
/// A strategy that always won would have no finite maximum, so each item also plays
/// `priorGames` virtual wins and as many virtual losses against a reference of strength 1:
/// every strength stays finite and an item without games stays at 1. With priorGames 0 the
/// result is the plain maximum-likelihood fit, scaled to a mean strength of 1, which exists
/// only when no group of items always finishes ahead of all the others.
std::vector<double> plackettLuce(const std::vector<Placing>& placings, std::size_t items, double priorGames = 1);

/// A finishing order with ties: the items best first, and the place each took (1 is best;
/// players who tied share a place).
struct TiedPlacing {
  Placing items;
  std::vector<int> places;
};

/// The fit of placings with ties. Players tied for the last place (those who all lost by
/// default) are an order nobody saw: the placing's choices end where they begin, which is the
/// model's exact likelihood of the rest's order. Any other tie counts the game once for each
/// way of turning the tied players round, weighted to one game in all, so that each of them
/// takes each of the tied places equally often.
std::vector<double> plackettLuce(const std::vector<TiedPlacing>& placings, std::size_t items, double priorGames = 1);

/// One strict order a placing is read as: its first `choices` places were each chosen among
/// those still unplaced (the last place is never a choice, nor an unseen order at the end),
/// counted `weight` games.
struct WeightedOrder {
  Placing order;
  std::size_t choices = 0;
  double weight = 1;
};

/// The strict orders the fit reads a placing with ties as (see plackettLuce): one of weight 1
/// without ties, none for fewer than two players.
std::vector<WeightedOrder> strictOrders(const TiedPlacing& placing);

/// Strengths on an Elo-like scale: 400·log10(strength), shifted so that the finite ones have
/// a mean of 0 (a gap of 400 means ten times as strong). NaN where a strength is not positive.
std::vector<double> eloScale(const std::vector<double>& strengths);

}  // namespace arena
