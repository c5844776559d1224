/*
 * Computes Glicko-2 updates: a rating is taken to the system's internal scale, moved by one
 * period's results and taken back. afterGame turns one game's placings into such a period for each
 * player and calls updated on it. Nothing is kept between calls. Deviations, volatility and tau
 * must be above zero, as the formulas divide by them or take their logarithm.
 */
#include "arena/ladder/glicko.h"

#include <cmath>
#include <numbers>

namespace arena::ladder {
namespace {

// Glicko-2's own scale: (rating - 1500) / 173.7178, the factor 400 / ln 10.
constexpr double kScale = 173.7178;
constexpr double kCentre = 1500;
// The volatility's iteration stops when its bracket is this narrow.
constexpr double kEpsilon = 0.000001;

// The weight of a result by how sure the opponent's rating is: 1 for a phi of 0, about 0.67 for a
// deviation of 350 (phi 2.015).
double g(double phi) { return 1 / std::sqrt(1 + 3 * phi * phi / (std::numbers::pi * std::numbers::pi)); }

double expected(double mu, double muOpponent, double phiOpponent) {
  return 1 / (1 + std::exp(-g(phiOpponent) * (mu - muOpponent)));
}

// Step 5 of the paper: the new volatility, the root of f by the Illinois method.
double newVolatility(double sigma, double phi, double v, double delta, double tau) {
  // The search runs over x = ln(sigma squared), which keeps the volatility positive; the return
  // undoes this with exp(low / 2).
  const double a = std::log(sigma * sigma);
  const auto f = [&](double x) {
    const double ex = std::exp(x);
    const double d = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2 * d * d) - (x - a) / (tau * tau);
  };
  double low = a, high = 0;
  if (delta * delta > phi * phi + v) {
    high = std::log(delta * delta - phi * phi - v);
  } else {
    // Steps down from a, one tau at a time, until f is no longer negative. This ends because the
    // last term of f grows as k / tau, so the root then lies between high and a.
    int k = 1;
    while (f(a - k * tau) < 0) ++k;
    high = a - k * tau;
  }
  double fLow = f(low), fHigh = f(high);
  while (std::abs(high - low) > kEpsilon) {
    const double c = low + (low - high) * fLow / (fHigh - fLow);
    const double fC = f(c);
    // If f changes sign between c and high, the old high becomes the other end. Otherwise that end
    // stays and its value is halved, which keeps it from being stuck while the bracket shrinks
    // from one side only.
    if (fC * fHigh <= 0) {
      low = high;
      fLow = fHigh;
    } else {
      fLow /= 2;
    }
    high = c;
    fHigh = fC;
  }
  return std::exp(low / 2);
}

}  // namespace

Rating updated(const Rating& before, const std::vector<Result>& results, double tau) {
  const double mu = (before.rating - kCentre) / kScale;
  const double phi = before.deviation / kScale;
  // Must come before the sums, since 1 / inverseV would divide by zero. The default rating's
  // deviation grows from 350 to about 350.16.
  if (results.empty()) {
    return {before.rating, kScale * std::sqrt(phi * phi + before.volatility * before.volatility), before.volatility};
  }
  double inverseV = 0, sum = 0;
  for (const Result& r : results) {
    const double muJ = (r.opponent.rating - kCentre) / kScale, phiJ = r.opponent.deviation / kScale;
    const double e = expected(mu, muJ, phiJ);
    inverseV += g(phiJ) * g(phiJ) * e * (1 - e);
    sum += g(phiJ) * (r.score - e);
  }
  const double v = 1 / inverseV;
  const double sigma = newVolatility(before.volatility, phi, v, v * sum, tau);
  const double phiStar = std::sqrt(phi * phi + sigma * sigma);
  // Adding the inverse squares makes the new deviation smaller than phiStar: results make a rating
  // surer, after the volatility has first widened it.
  const double phiNew = 1 / std::sqrt(1 / (phiStar * phiStar) + 1 / v);
  const double muNew = mu + phiNew * phiNew * sum;
  return {kScale * muNew + kCentre, kScale * phiNew, sigma};
}

std::vector<Rating> afterGame(const std::vector<Rating>& before, const std::vector<int>& places, double tau) {
  std::vector<Rating> after;
  after.reserve(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    std::vector<Result> results;
    for (std::size_t j = 0; j < before.size(); ++j) {
      if (j == i) continue;
      // A lower place is better. With places 1, 2, 2 the second player scores 0 against the first
      // and 0.5 against the third. places needs an entry for each rating.
      const double score = places[i] < places[j] ? 1.0 : places[i] == places[j] ? 0.5 : 0.0;
      results.push_back({before[j], score});
    }
    // Reads from before, not after, so the order of the players does not change the outcome. A
    // player alone has no results, and only the deviation grows.
    after.push_back(updated(before[i], results, tau));
  }
  return after;
}

}  // namespace arena::ladder
