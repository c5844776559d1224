#include "arena/tournament/choice_sets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace arena {
namespace {

// Newton's steps land on the maximum quadratically: once a whole step moves no log-strength
// by more than this, what is left is of the order of its square, far below the 1e-10.
constexpr double kSettledStep = 1e-10;
// A handful of steps reach it from anywhere the games allow; this many only bound a fit
// that rounding keeps from settling.
constexpr int kMostSteps = 200;
// A step is halved until it brings the gradient down by at least this share of its length.
constexpr double kEnoughDecrease = 1e-4;
constexpr int kMostHalvings = 40;

// exp(x) to first order, and positive whatever x: the step moves each log-strength by x up
// to terms of x², which Newton's next step takes up (only + - * /, rounded alike everywhere).
double growth(double x) { return x >= 0 ? 1 + x : 1 / (1 - x); }

double squaredLength(const std::vector<double>& v) {
  double sum = 0;
  for (const double x : v) sum += x * x;
  return sum;
}

// Solves A x = b in place by Cholesky's factorisation (b becomes x); false when A, which is
// positive definite in exact arithmetic, is not so as rounded.
bool solvePositiveDefinite(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double pivot = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) pivot -= a[j * n + k] * a[j * n + k];
    if (!(pivot > 0) || !std::isfinite(pivot)) return false;
    const double root = std::sqrt(pivot);
    a[j * n + j] = root;
    for (std::size_t i = j + 1; i < n; ++i) {
      double sum = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) sum -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = sum / root;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {  // L y = b
    for (std::size_t k = 0; k < i; ++k) b[i] -= a[i * n + k] * b[k];
    b[i] /= a[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {  // Lᵀ x = y
    for (std::size_t k = i + 1; k < n; ++k) b[i] -= a[k * n + i] * b[k];
    b[i] /= a[i * n + i];
  }
  return true;
}

}  // namespace

// The log-likelihood's slope at some strengths s, in log-strengths θ = log s: for each item
// its gradient, the sum MM divides its wins by, and (when asked) the Hessian negated, n × n.
struct ChoiceSets::Slope {
  std::vector<double> gradient, denominator, curvature;
};

ChoiceSets::ChoiceSets(double priorGames) : priorGames_(priorGames) {
  if (!(priorGames > 0)) throw std::invalid_argument("the fit of choice sets needs a positive prior");
}

void ChoiceSets::add(const TiedPlacing& placing) {
  for (const int item : placing.items) {
    if (item < 0) throw std::invalid_argument("an item of a placing is negative");
    if (static_cast<std::size_t>(item) >= wins_.size()) wins_.resize(static_cast<std::size_t>(item) + 1, 0.0);
  }
  for (const WeightedOrder& order : strictOrders(placing)) {
    for (std::size_t place = 0; place < order.choices; ++place) {
      addChoice(std::vector<int>(order.order.begin() + static_cast<std::ptrdiff_t>(place), order.order.end()),
                order.order[place], order.weight);
    }
  }
}

void ChoiceSets::addChoice(std::vector<int> members, int winner, double weight) {
  std::sort(members.begin(), members.end());
  // A choice among one strategy's players alone is certain: its win and its share of the
  // denominator cancel exactly, and it is left out.
  if (members.front() == members.back()) return;
  wins_[static_cast<std::size_t>(winner)] += weight;
  const auto [at, fresh] = setOf_.emplace(members, weight_.size());
  if (!fresh) {
    weight_[at->second] += weight;
    return;
  }
  weight_.push_back(weight);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0 && members[i] == members[i - 1]) {
      counts_.back() += 1;
    } else {
      items_.push_back(static_cast<std::uint32_t>(members[i]));
      counts_.push_back(1);
    }
  }
  begin_.push_back(items_.size());
}

void ChoiceSets::evaluate(const std::vector<double>& s, Slope& slope, bool curvature) const {
  const std::size_t n = items();
  slope.denominator.assign(n, 0.0);
  if (curvature) slope.curvature.assign(n * n, 0.0);
  std::vector<double> share;  // of the set's strength, each member's
  for (std::size_t set = 0; set < weight_.size(); ++set) {
    const std::size_t first = begin_[set], end = begin_[set + 1];
    double sum = 0;
    for (std::size_t m = first; m < end; ++m) sum += counts_[m] * s[items_[m]];
    const double w = weight_[set];
    for (std::size_t m = first; m < end; ++m) slope.denominator[items_[m]] += w * counts_[m] / sum;
    if (!curvature) continue;
    // The choice is a draw of one member, with chances q: its covariance diag(q) − q qᵀ.
    share.clear();
    for (std::size_t m = first; m < end; ++m) share.push_back(counts_[m] * s[items_[m]] / sum);
    for (std::size_t a = 0; a < share.size(); ++a) {
      double* row = &slope.curvature[items_[first + a] * n];
      row[items_[first + a]] += w * share[a];
      for (std::size_t b = 0; b < share.size(); ++b) row[items_[first + b]] -= w * share[a] * share[b];
    }
  }
  slope.gradient.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // The prior: a virtual win, s/(1 + s), and a virtual loss, 1/(1 + s), against strength 1.
    const double against = s[i] / (1 + s[i]);
    slope.gradient[i] = wins_[i] + priorGames_ - s[i] * slope.denominator[i] - 2 * priorGames_ * against;
    if (curvature) slope.curvature[i * n + i] += 2 * priorGames_ * against / (1 + s[i]);
  }
}

// Hunter's MM step, which always raises the likelihood: the fallback where Newton's fails.
std::vector<double> ChoiceSets::mmStep(const std::vector<double>& s, const Slope& slope) const {
  std::vector<double> next(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    next[i] = (wins_[i] + priorGames_) / (slope.denominator[i] + 2 * priorGames_ / (s[i] + 1));
  }
  return next;
}

std::vector<double> ChoiceSets::fit(const std::vector<double>& start) const {
  const std::size_t n = items();
  std::vector<double> s(n, 1.0);
  for (std::size_t i = 0; i < std::min(n, start.size()); ++i) {
    if (start[i] > 0 && std::isfinite(start[i])) s[i] = start[i];
  }
  Slope at, next;
  evaluate(s, at, true);
  std::vector<double> trial(n);
  for (int step = 0; step < kMostSteps; ++step) {
    const double length = squaredLength(at.gradient);
    if (length == 0) break;
    std::vector<double> move = at.gradient, curvature = at.curvature;
    if (!solvePositiveDefinite(curvature, move, n)) {
      s = mmStep(s, at);
      evaluate(s, at, true);
      continue;
    }
    double longest = 0;
    for (const double x : move) longest = std::max(longest, std::abs(x));
    if (longest < kSettledStep) {  // the last step: too small for its gradient to be measured
      for (std::size_t i = 0; i < n; ++i) s[i] *= growth(move[i]);
      break;
    }
    // Halved until the gradient shrinks enough; near the maximum the whole step always does.
    bool taken = false;
    for (double t = 1; !taken && t > std::ldexp(1.0, -kMostHalvings); t /= 2) {
      for (std::size_t i = 0; i < n; ++i) trial[i] = s[i] * growth(t * move[i]);
      evaluate(trial, next, true);
      taken = squaredLength(next.gradient) <= (1 - kEnoughDecrease * t) * (1 - kEnoughDecrease * t) * length;
    }
    if (taken) {
      s.swap(trial);
      std::swap(at, next);
    } else {
      s = mmStep(s, at);
      evaluate(s, at, true);
    }
  }
  return s;
}

}  // namespace arena
