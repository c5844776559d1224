#include "steering/threat_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "game/precision.h"
#include "steering/contact.h"

namespace steering {

// Why a threat may be left out: a lower bound on the contact time contactTime computes.
//
// Notation: dx, dy, dd, c = c0, ux, uy, du, a, b, disc, s are the floats of contact.h and
// contactTime, r a root it reports; u = 2^-24 is one float rounding, 2^-53 one double
// rounding; Δ = b² - 4ac and β = -b exactly. D = |(dx, dy)|, P = √dd·(1 + 2^-21) rounded
// up, W = c / (P + √(P² - c)) <= c/P <= √c, K = W(1 - 2^-21) - 2^-21·P. A threat is
// "pruned" (may be left out) only when dd is finite, c >= 1 (so dd >= c >= 1: c0 cannot
// round above dd), K > 0 and its speed is finite; every other threat is always visited.
// Only roots r < 10^5 matter: the best time starts at 99999 and a root must beat it.
//
// 1. a is a normal float (a >= 2^-126). Were it smaller, r < 10^5 would need a numerator
//    β - s or s - b below 2^18·a < 2^-108; two floats that close are both below 2^-83, so
//    disc is ±0 (a positive disc gives s >= 2^-75) and then 4ac <= β² + 2^-149.9, which
//    with c >= 1 leaves a below the smallest float.
// 2. |b| <= 2P·√a, so a >= β²/(4P²): Cauchy-Schwarz bounds the exact dx·ux + dy·uy by
//    D·|(ux, uy)|; du, dd and a add a double and a float rounding each (2^-22.9 in all,
//    within P's 2^-21), and du's underflow floor 2^-149 is below 2^-87·2√dd√a.
// 3. b < 0. b = 0: Δ = -4ac < 0, s = ±0 and both roots are 0. b > 0: only s - b can be
//    positive, and s > b needs disc > b², which the roundings of Δ allow only when
//    4ac < 2^-23.9·b² <= 2^-21.9·P²a, i.e. c < 2^-23.9·P²; but K > 0 gives W > 2^-21·P,
//    so c >= P·W > 2^-21·P².
// 4. Every t >= 0 with a·t² + b·t + c <= 0 has t >= 2P·W/β: by 2., a·t² + b·t + c >= y² -
//    2P·y + c with y = β·t/(2P), and that is positive for y < W.
// 5. r >= 2P·K/β. disc <= max(Δ(1+u)(1+2^-53), 2^-126), s <= max(√Δ(1 + 2^-23.4), 2^-63),
//    and r1 >= r2 (same divisor, larger numerator). Let t0 = (β - √Δ)/(2a), the exact
//    smaller root.
//    - Δ >= 2^-126: β - s >= (β - √Δ) - 2^-23.4·β. This is the cancellation of -b - s when
//      4ac << b²: up to a few ulps of β/(2a) <= 2P²/β (by 2.). With t0 >= 2P·W/β (4.) and
//      the last subtraction, division and rounding losing 2^-23.9:
//      r2 >= (1 - 2^-23.9)(2P/β)(W - 2^-23.4·P).
//    - Δ < 2^-126 (a grazing course): disc >= -0 needs 4ac <= β² + 2^-149.9, and β² >=
//      2^-124 (a >= 2^-126, c >= 1), so β/(2a) >= (2c/β)(1 - 2^-25.9) >= (2P·W/β)(1 -
//      2^-25.9); s <= 2^-63 costs 2^-47 of β at most, since r < 10^5 forces √a > 2^-17.
//    - r1 is reported only when r2 <= 0, and then r1 >= fl(β/(2a)), bounded as above.
//    All within 2P(W(1 - 2^-23.5) - 2^-23.3·P)/β >= 2P·K/β, with P rounded up and W
//    rounded down by 2^-30 (its double arithmetic cannot cancel: P² - c >= 2^-20·P²) and K
//    rounded down to a float.
// 6. β <= 2P·U. With w the cloud's velocity relative to ours, τ the trial velocity's,
//    ρ = -(d·w)/D the speed at which the cloud closes in and T = |τ|: ux, uy differ from
//    w - τ by at most 2^-23.9(|w| + T) + 2^-149.5 in norm, so -(dx·ux + dy·uy) <= D(ρ + T +
//    2^-23.9(|w| + T) + 2^-149.5), and du's roundings add 2^-23.9 and 2^-150. The code's
//    closing = ρ + 2^-21·|w| (ρ and |w| are off by under 2^-48·|w| in double), rounded up
//    and taken as the largest of the band, and U = V + 2^-20(|closing| + T) + 2^-100 with
//    V = closing + T(1 + 2^-20), exceed that by 2^-20.3 relative even after the roundings
//    of T and V. U <= 0 would mean β < 2^-85, and no root is reported then (5. needs
//    β² >= 2^-124): such a band is skipped whole.
// So r >= K/U·(1 + 2^-20.3): K > best·U (best >= 2^-100, so r is a normal float) gives
// r > best, and leaving the threat out changes nothing, not even on a tie. The slack of
// 2^-21 and 2^-20 is at least four times what the roundings need.
namespace {

constexpr double kKeySlack = 0x1p-21;
constexpr double kClosingSlack = 0x1p-21;
constexpr double kReachSlack = 0x1p-20;
constexpr double kReachFloor = 0x1p-100;
constexpr float kShortestPrunedTime = 0x1p-100f;  // below it, r could be a subnormal float

// Threats are split by closing speed into bands of equal size: a band's bound uses its
// fastest, so narrow bands prune best, while every band costs a look per round.
constexpr std::size_t kBands = 4;
constexpr std::size_t kSmallestBand = 32;
// Each round reads every band up to a common time; the next round goes this much further.
constexpr double kRoundGrowth = 2;

// K of step 5, or 0 for a threat that must always be visited.
float keyOf(float dd, float c0) {
  if (!(c0 >= 1) || !std::isfinite(dd)) return 0;
  const double p = std::sqrt(double{dd}) * (1 + kKeySlack);
  const double w = double{c0} / (p + std::sqrt(p * p - c0)) * (1 - 0x1p-30);
  const double k = w * (1 - kKeySlack) - kKeySlack * p;
  if (!(k > 0)) return 0;
  const float key = static_cast<float>(k);
  return key > k ? std::nextafter(key, 0.0f) : key;
}

// The closing speed of step 6 with its slack, rounded up to a float; NaN when unknown.
float closingOf(const Cloud& own, const Threat& t) {
  const double wx = double{t.vx} - own.vx, wy = double{t.vy} - own.vy;
  const double d = std::sqrt(double{t.dx} * t.dx + double{t.dy} * t.dy);
  const double closing = -(t.dx * wx + t.dy * wy) / d + kClosingSlack * std::sqrt(wx * wx + wy * wy);
  if (!(std::fabs(closing) <= std::numeric_limits<float>::max())) return NAN;
  const float up = static_cast<float>(closing);
  return up < closing ? std::nextafter(up, INFINITY) : up;
}

// U of step 6 for a band's closing speed and the trial's speed T.
double reachOf(double closing, double trial) {
  const double v = closing + trial * (1 + 2 * kClosingSlack);
  return v + kReachSlack * (std::fabs(closing) + trial) + kReachFloor;
}

}  // namespace

ThreatIndex::ThreatIndex(const WorldState& world) : ThreatIndex(ownCloud(world), threatsOf(world)) {}

ThreatIndex::ThreatIndex(const Cloud& own, const std::vector<Threat>& threats) {
  ownVx_ = own.vx;
  ownVy_ = own.vy;
  entries_.reserve(threats.size());  // exactly: the index may hold no more than it needs
  for (const Threat& t : threats) {
    Entry entry{t.dx, t.dy, t.c0, t.vx, t.vy, keyOf(t.dd, t.c0), 0, t.cloud};
    if (entry.key > 0) entry.closing = closingOf(own, t);
    if (!std::isfinite(entry.closing)) entry.key = 0;  // always visited
    entries_.push_back(entry);
  }
  const auto pruned = std::partition(entries_.begin(), entries_.end(), [](const Entry& e) { return e.key == 0; });
  alwaysEnd_ = static_cast<std::uint32_t>(pruned - entries_.begin());
  formBands();
}

// Cuts the pruned threats, by closing speed, into bands, each read by key. Only the cuts
// need their places: a band holds the closings between its neighbours', in any order, and
// its bound takes the fastest of them. Any cut would answer alike; equal ones prune best.
void ThreatIndex::formBands() {
  const auto pruned = entries_.begin() + alwaysEnd_;
  const std::size_t count = entries_.size() - alwaysEnd_;
  const std::size_t bands = std::clamp<std::size_t>(count / kSmallestBand, 1, kBands);
  const auto cut = [&](std::size_t k) { return pruned + static_cast<std::ptrdiff_t>(count * k / bands); };
  const auto byClosing = [](const Entry& x, const Entry& y) { return x.closing < y.closing; };
  for (std::size_t k = 1; k < bands; ++k) std::nth_element(cut(k - 1), cut(k), entries_.end(), byClosing);
  for (std::size_t k = 0; k < bands; ++k) {
    const auto begin = cut(k), end = cut(k + 1);
    if (begin == end) continue;
    const float closing = std::max_element(begin, end, byClosing)->closing;
    bands_.push_back({static_cast<std::uint32_t>(begin - entries_.begin()),
                      static_cast<std::uint32_t>(end - entries_.begin()), closing});
    std::sort(begin, end, [](const Entry& x, const Entry& y) { return x.key < y.key; });
  }
}

// Lexicographic (time, cloud): the order in which the plain scan keeps its first contact.
inline bool ThreatIndex::visit(const Entry& entry, float trialVx, float trialVy, CollisionPrediction& best) const {
  const QuadraticRoot root = contact::contactAlong(entry.dx, entry.dy, entry.c0, entry.vx, entry.vy, trialVx, trialVy);
  if (!root.found || root.t > best.time || (root.t == best.time && entry.cloud > best.cloud)) return false;
  best = {true, root.t, entry.cloud};
  return true;
}

CollisionPrediction ThreatIndex::predict(float trialVx, float trialVy, double boundScale) const {
  CollisionPrediction best;
  for (std::uint32_t i = 0; i < alwaysEnd_; ++i) visit(entries_[i], trialVx, trialVy, best);
  const double tx = double{trialVx} - ownVx_, ty = double{trialVy} - ownVy_;
  const double trial = std::sqrt(tx * tx + ty * ty);
  std::array<Cursor, kBands> open;
  std::size_t count = 0;
  double horizon = INFINITY;
  for (const Band& band : bands_) {
    const double reach = reachOf(band.closing, trial);
    if (reach <= 0) continue;  // step 6: no threat of the band can be met at all
    horizon = std::min(horizon, entries_[band.begin].key / reach);
    open[count++] = {band.begin, band.end, reach};
  }
  // Rounds: every band is read up to the same time, which grows until it passes the best
  // contact; an unknown reach (a trial velocity that is not finite) reads everything.
  horizon = std::isfinite(horizon) ? std::max(horizon, 0x1p-60) : INFINITY;
  double known = settled(best);
  while (count > 0) {
    for (std::size_t k = 0; k < count;) {
      Cursor& cursor = open[k];
      readBand(cursor, std::min(horizon, known), trialVx, trialVy, boundScale, best, known);
      const bool done = cursor.next == cursor.end || entries_[cursor.next].key * boundScale > known * cursor.reach;
      if (done) {
        cursor = open[--count];
      } else {
        ++k;
      }
    }
    if (known <= horizon) break;
    horizon *= kRoundGrowth;
  }
  return best;
}

// Visits the band's threats whose bound is within `until`, lowering it as the best improves.
void ThreatIndex::readBand(Cursor& cursor, double until, float trialVx, float trialVy, double boundScale,
                           CollisionPrediction& best, double& known) const {
  double limit = until * cursor.reach;
  for (; cursor.next < cursor.end; ++cursor.next) {
    const Entry& entry = entries_[cursor.next];
    if (entry.key * boundScale > limit) return;
    if (visit(entry, trialVx, trialVy, best)) {
      known = settled(best);
      limit = std::min(until, known) * cursor.reach;
    }
  }
}

// The best time, as far as leaving threats out goes: step 6 needs it to be a normal float.
double ThreatIndex::settled(const CollisionPrediction& best) {
  return best.time >= kShortestPrunedTime ? double{best.time} : INFINITY;
}

}  // namespace steering
