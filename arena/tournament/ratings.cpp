#include "arena/tournament/ratings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace arena {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kZ95 = 1.96;
// MM steps are small near the optimum; this many leave far less than the printed digits.
constexpr int kMaxIterations = 100000;
constexpr double kConverged = 1e-13;

// log10 of a positive, finite x from operations that IEEE rounds exactly, so that ratings are
// the same to the bit on every system (the C libraries' log10 differ in the last bit).
// Good to about two units in the last place.
double portableLog10(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exactly: x = m 2^exponent, m in [0.5, 1)
  if (m < std::sqrt(0.5)) {
    m *= 2;
    --exponent;
  }
  // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), with |s| < 0.172: s^2 < 0.03, and the
  // terms after s^27 are below a part in 10^40.
  const double s = (m - 1) / (m + 1), s2 = s * s;
  double tail = 0;
  for (int k = 27; k >= 3; k -= 2) tail = (tail + 1.0 / k) * s2;
  const double lnM = 2 * s + 2 * s * tail;
  constexpr double kLn2 = 0.69314718055994530942, kLog10OfE = 0.43429448190325182765;
  return (exponent * kLn2 + lnM) * kLog10OfE;
}

// What each item's strength is divided into by an MM step: for every choice of a placing,
// the item's players among those still unplaced, over the sum of their strengths.
std::vector<double> denominators(const std::vector<WeightedOrder>& placings, const std::vector<double>& strength) {
  std::vector<double> sums(strength.size(), 0.0);
  std::vector<double> unplaced;
  for (const WeightedOrder& placing : placings) {
    const std::size_t n = placing.order.size();
    if (placing.choices == 0) continue;
    unplaced.assign(n, 0.0);
    double rest = 0;
    for (std::size_t place = n; place-- > 0;) {
      unplaced[place] = rest += strength[static_cast<std::size_t>(placing.order[place])];
    }
    double reciprocals = 0;
    for (std::size_t place = 0; place < n; ++place) {
      if (place < placing.choices) reciprocals += placing.weight / unplaced[place];
      sums[static_cast<std::size_t>(placing.order[place])] += reciprocals;
    }
  }
  return sums;
}

// The runs of equal places: [first, end) of each.
std::vector<std::pair<std::size_t, std::size_t>> tiedRuns(const std::vector<int>& places) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < places.size();) {
    std::size_t end = i + 1;
    while (end < places.size() && places[end] == places[i]) ++end;
    runs.emplace_back(i, end);
    i = end;
  }
  return runs;
}

// More ways of turning tied players round than this, and each run is turned with the others
// rather than on its own: every player still takes each of its run's places alike often
// when the runs' lengths divide the count, and nearly so otherwise.
constexpr std::size_t kMostTurns = 120;

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

MeanInterval meanWithInterval(const std::vector<double>& values) {
  if (values.empty()) return {kNoValue, kNoValue, kNoValue};
  const double n = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  if (values.size() < 2) return {mean, kNoValue, kNoValue};
  double squares = 0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  const double halfWidth = kZ95 * std::sqrt(squares / (n - 1)) / std::sqrt(n);
  return {mean, mean - halfWidth, mean + halfWidth};
}

std::vector<double> plackettLuce(const std::vector<Placing>& placings, std::size_t items, double priorGames) {
  std::vector<TiedPlacing> tied;
  tied.reserve(placings.size());
  for (const Placing& placing : placings) {
    TiedPlacing t{placing, std::vector<int>(placing.size())};
    std::iota(t.places.begin(), t.places.end(), 1);
    tied.push_back(std::move(t));
  }
  return plackettLuce(tied, items, priorGames);
}

std::vector<WeightedOrder> strictOrders(const TiedPlacing& tied) {
  std::vector<WeightedOrder> out;
  const std::size_t n = tied.items.size();
  if (n < 2) return out;
  auto runs = tiedRuns(tied.places);
  std::size_t choices = n - 1;
  if (runs.back().second - runs.back().first > 1) {
    choices = runs.back().first;  // the order at the end was never seen
    runs.pop_back();
  }
  std::erase_if(runs, [](const auto& run) { return run.second - run.first < 2; });
  std::size_t turns = 1, longest = 1;
  for (const auto& [first, end] : runs) {
    turns *= end - first;
    longest = std::max(longest, end - first);
  }
  const bool together = turns > kMostTurns;
  if (together) turns = longest;
  for (std::size_t turn = 0; turn < turns; ++turn) {
    WeightedOrder ordered{tied.items, choices, 1.0 / static_cast<double>(turns)};
    std::size_t rest = turn;
    for (const auto& [first, end] : runs) {
      const std::size_t length = end - first;
      const std::size_t by = together ? turn % length : rest % length;
      rest /= length;
      std::rotate(ordered.order.begin() + static_cast<std::ptrdiff_t>(first),
                  ordered.order.begin() + static_cast<std::ptrdiff_t>(first + by),
                  ordered.order.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.push_back(std::move(ordered));
  }
  return out;
}

std::vector<double> plackettLuce(const std::vector<TiedPlacing>& tied, std::size_t items, double priorGames) {
  std::vector<WeightedOrder> placings;
  for (const TiedPlacing& t : tied) {
    for (WeightedOrder& order : strictOrders(t)) placings.push_back(std::move(order));
  }
  // Every choice an item won: its places among a placing's choices, and its virtual wins.
  std::vector<double> wins(items, priorGames);
  for (const WeightedOrder& placing : placings) {
    for (std::size_t place = 0; place < placing.choices; ++place) {
      wins[static_cast<std::size_t>(placing.order[place])] += placing.weight;
    }
  }
  std::vector<double> strength(items, 1.0);
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    std::vector<double> next = denominators(placings, strength);
    for (std::size_t i = 0; i < items; ++i) {
      // Each virtual game, won or lost, is a choice between the item and the reference.
      next[i] += 2 * priorGames / (strength[i] + 1);
      next[i] = next[i] > 0 ? wins[i] / next[i] : 0;
    }
    // Without the reference only ratios mean anything: keep the scale from drifting.
    if (priorGames == 0) {
      const double mean = std::accumulate(next.begin(), next.end(), 0.0) / static_cast<double>(items);
      if (mean > 0) std::transform(next.begin(), next.end(), next.begin(), [mean](double s) { return s / mean; });
    }
    double change = 0;
    for (std::size_t i = 0; i < items; ++i) {
      if (strength[i] > 0) change = std::max(change, std::abs(next[i] / strength[i] - 1));
    }
    strength.swap(next);
    if (change < kConverged) break;
  }
  return strength;
}

std::vector<double> eloScale(const std::vector<double>& strengths) {
  std::vector<double> ratings;
  double sum = 0;
  int finite = 0;
  for (const double s : strengths) {
    const double rating = s > 0 && std::isfinite(s) ? 400 * portableLog10(s) : kNoValue;
    ratings.push_back(rating);
    if (!std::isnan(rating)) {
      sum += rating;
      ++finite;
    }
  }
  if (finite > 0) {
    for (double& r : ratings) r -= sum / finite;
  }
  return ratings;
}

}  // namespace arena
