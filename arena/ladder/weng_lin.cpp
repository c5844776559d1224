#include "arena/ladder/weng_lin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace arena::ladder {
namespace {

// What a game does to one entry: its mean moves by `shift`, and its variance is multiplied
// by 1 − `shrink`, but never by less than κ.
Rating moved(const Rating& before, double shift, double shrink) {
  const double variance = before.deviation * before.deviation * std::max(1 - shrink, kWengLinKappa);
  return {before.rating + shift, std::sqrt(variance), before.volatility};
}

double variance(const Rating& r) { return r.deviation * r.deviation; }

}  // namespace

std::vector<Rating> afterGamePlackettLuce(const std::vector<Rating>& before, const std::vector<int>& places) {
  const std::size_t n = before.size();
  double c2 = 0;
  for (const Rating& r : before) c2 += variance(r) + kWengLinBeta * kWengLinBeta;
  const double c = std::sqrt(c2);
  // Strengths exp(μ/c), taken relative to the best mean so that none overflows.
  double top = before.empty() ? 0 : before[0].rating;
  for (const Rating& r : before) top = std::max(top, r.rating);
  std::vector<double> strength(n);
  for (std::size_t i = 0; i < n; ++i) strength[i] = std::exp((before[i].rating - top) / c);
  // For each entry i: the summed strength of C_i, those not ahead of it, and A_i, how many
  // share its place.
  std::vector<double> notAhead(n, 0);
  std::vector<int> tied(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < n; ++s) {
      if (places[s] >= places[i]) notAhead[i] += strength[s];
      if (places[s] == places[i]) ++tied[i];
    }
  }
  std::vector<Rating> after;
  after.reserve(n);
  for (std::size_t q = 0; q < n; ++q) {
    double gradient = 0, curvature = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (places[q] < places[i]) continue;  // q is not among C_i
      const double p = strength[q] / notAhead[i];
      gradient += ((q == i ? 1 : 0) - p) / tied[i];
      curvature += p * (1 - p) / tied[i];
    }
    const double share = variance(before[q]) / c;
    const double gamma = before[q].deviation / c;  // the paper's damping of the shrink
    after.push_back(moved(before[q], share * gradient, gamma * share / c * curvature));
  }
  return after;
}

std::vector<Rating> afterGameBradleyTerry(const std::vector<Rating>& before, const std::vector<int>& places) {
  const std::size_t n = before.size();
  std::vector<Rating> after;
  after.reserve(n);
  for (std::size_t q = 0; q < n; ++q) {
    double shift = 0, shrink = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == q) continue;
      const double c = std::sqrt(variance(before[i]) + variance(before[q]) + 2 * kWengLinBeta * kWengLinBeta);
      const double p = 1 / (1 + std::exp((before[i].rating - before[q].rating) / c));  // q ahead of i
      const double score = places[q] < places[i] ? 1 : places[q] == places[i] ? 0.5 : 0;
      const double gamma = before[q].deviation / c;
      shift += variance(before[q]) / c * (score - p);
      shrink += gamma * variance(before[q]) / (c * c) * p * (1 - p);
    }
    after.push_back(moved(before[q], shift, shrink));
  }
  return after;
}

}  // namespace arena::ladder
