#include "steering/sweep_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/precision.h"
#include "game/rules.h"

namespace steering {

using game::single;

namespace {

// One float rounding, relative.
constexpr double kUnit = 0x1.0p-24;
// The wind a candidate computes differs from the exact wind by at most
// kErrorTerms * kUnit * sqrt(M)/5 * ((|x| + |ox|) / t + |vx| + |ovx|) per axis: the target's
// rounded position, then the rounded velocity, velocity change and wind (about 4.1 units in
// all; 8 leaves room). Its magnitude adds at most 4 more units of relative error.
constexpr double kErrorTerms = 8;
constexpr double kMagnitudeSlack = 4 * kUnit;
// Comparisons in the candidate tests run in double on these values; this keeps every
// decision of the bound far from theirs.
constexpr double kDecisionSlack = 1e-7;

// A NaN or an infinity fails the comparison too.
bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::fabs(v) < 1e30; });
}

// The empty window.
constexpr PassWindow kNoPass{kSweepPasses, -1};

// The margin of the quick test for a cloud out of reach: far more than its few roundings.
constexpr double kQuickSlack = 1e-9;

// How many horizons from the first satisfy `before`, which holds for a leading run of them:
// what std::partition_point finds, but walked from a guess, since horizon k lies within a
// fraction of a step of 0.1·(k + 1) (the float sums drift by under 0.001 in 1,000 passes).
// Every target of a tick asks twice, and a binary search is most of the window's cost.
template <class Before>
int leadingPasses(double t, Before before) {
  const auto& h = sweepHorizons();
  if (!before(h.front())) return 0;
  if (before(h.back())) return kSweepPasses;
  // t lies within the horizons here (a NaN or an infinity has returned), and the answer
  // within 1..kSweepPasses - 1.
  int i = std::clamp(static_cast<int>(t * 10), 1, kSweepPasses - 1);
  while (!before(h[static_cast<std::size_t>(i - 1)])) --i;
  while (before(h[static_cast<std::size_t>(i)])) ++i;
  return i;
}

// First pass whose horizon is at least t.
int firstPassFrom(double t) {
  return leadingPasses(t, [t](float h) { return h < t; });
}

// Last pass whose horizon is at most t.
int lastPassUntil(double t) {
  return leadingPasses(t, [t](float h) { return !(t < h); }) - 1;
}

}  // namespace

const std::array<float, kSweepPasses>& sweepHorizons() {
  static const std::array<float, kSweepPasses> horizons = [] {
    std::array<float, kSweepPasses> h{};
    float horizon = 0.1f;
    for (float& entry : h) {
      entry = horizon;
      horizon = single(horizon + 0.1);
    }
    return h;
  }();
  return horizons;
}

// The wind needed to meet the target at time t is exactly K (D / t + V), K = sqrt(M) / 5,
// D and V the target's offset and relative velocity. Its size therefore lies between
// K (|D| / t - |V|) and K (|D| / t + |V|); with the rounding error bound above, the computed
// magnitude m lies between A / t - B and A' / t + B'. The cloud cannot survive a pass in
// which the lower bound exceeds the largest wind the tests allow, nor one in which the upper
// bound stays below 1 (test "m <= 1"). Both bounds fall as t grows, so each excludes a
// whole run of passes: before `first`, and after `last`.
std::optional<PassWindow> passWindow(const Cloud& own, const Cloud& target, bool threatened) {
  const PassWindow window = PassWindows(own, threatened).of(target);
  if (window.empty()) return std::nullopt;
  return window;
}

PassWindows::PassWindows(const Cloud& own, bool threatened)
    : own_(own),
      threatened_(threatened),
      usable_(allFinite({double{own.mass}}) && own.mass > 0),
      windScale_(std::sqrt(double{own.mass}) / game::kWindFactor),
      beyondReach_(sweepHorizons().back() * (1 + kQuickSlack) /
                   (windScale_ * (1 - kMagnitudeSlack) * (1 - kDecisionSlack))) {}

PassWindow PassWindows::of(const Cloud& target) const {
  const Cloud& own = own_;
  const double M = own.mass, mass = target.mass;
  const double dx = double{target.x} - own.x, dy = double{target.y} - own.y;
  const double vx = double{target.vx} - own.vx, vy = double{target.vy} - own.vy;
  const double positions = std::fabs(target.x) + std::fabs(own.x) + std::fabs(target.y) + std::fabs(own.y);
  const double speeds = std::fabs(target.vx) + std::fabs(own.vx) + std::fabs(target.vy) + std::fabs(own.vy);
  if (!usable_ || !allFinite({mass, dx, dy, vx, vy, positions, speeds}) || !(mass > 0)) return PassWindow{};

  // Most clouds of a large world are too far to be reached in any pass. They are those whose
  // first pass below lies past the sweep, A / (allowed + B)·(1 - slack) > the last horizon,
  // and it is enough to know that without a root or a division: allowed is at most `roomy`,
  // B at most K·(1 - kMagnitudeSlack)·(|vx| + |vy| + err·speeds), so the offset must only
  // exceed `needed` below, and offset > needed once its square does (needed >= 0). kQuickSlack covers
  // the roundings by which these differ from the exact relations.
  const double err = kErrorTerms * kUnit;
  const double roomy = std::min({0.5 * M, mass, M - mass}) * (1 + kDecisionSlack);
  const double needed =
      beyondReach_ * (roomy + windScale_ * (1 - kMagnitudeSlack) * (std::fabs(vx) + std::fabs(vy) + err * speeds)) +
      err * positions;
  if (needed >= 0 && dx * dx + dy * dy > needed * needed * (1 + kQuickSlack)) return kNoPass;

  // The largest wind that can pass tests 8 to 11.
  double allowed = std::min({0.5 * M, mass, M - mass});
  if (!threatened_) allowed = std::min(allowed, mass / 1.1);
  allowed = allowed * (1 + kDecisionSlack);
  if (allowed <= 1 - kDecisionSlack) return kNoPass;  // no wind above 1 is allowed at all

  const double K = windScale_;
  // Inputs are below 1e30, so the squares cannot overflow; the last-bit error of this root
  // is far inside kDecisionSlack.
  const double offset = std::sqrt(dx * dx + dy * dy), drift = std::sqrt(vx * vx + vy * vy);
  const double A = K * (offset - err * positions) * (1 - kMagnitudeSlack);
  const double B = K * (drift + err * speeds) * (1 - kMagnitudeSlack);

  PassWindow window;
  // Too strong while A / t - B > allowed, that is for t < A / (allowed + B).
  if (A > 0) window.first = firstPassFrom(A / (allowed + B) * (1 - kDecisionSlack));
  // Out of reach in every pass: no need to ask when it becomes too weak.
  if (window.first >= kSweepPasses) return kNoPass;
  const double upperA = K * (offset + err * positions) * (1 + kMagnitudeSlack);
  const double upperB = K * (drift + err * speeds) * (1 + kMagnitudeSlack);
  // Too weak (m <= 1) once upperA / t + upperB <= 1, that is for t >= upperA / (1 - upperB).
  const double weakLimit = 1 - kDecisionSlack;
  if (upperB < weakLimit)
    window.last = std::min(window.last, lastPassUntil(upperA / (weakLimit - upperB) * (1 + kDecisionSlack)));
  return window;
}

}  // namespace steering
