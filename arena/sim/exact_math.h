// The lengths the game computes, worked out with + - * / and sqrt alone: IEEE 754 rounds
// those exactly on every platform, whereas the C libraries' hypot differ in the last bit
// (glibc's and the Windows runtime's disagree on about one length in seven), and a seed
// must play the same game to the bit wherever the arena runs.
#pragma once

#include <cmath>
#include <limits>
#include <utility>

namespace arena {
namespace exact_detail {

/// x * x = hi + lo exactly (Dekker's product, without a fused multiply-add, which neither
/// the build nor every processor gives). Needs |x| below about 2^995.
inline void square(double x, double& hi, double& lo) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1: cuts a double into two 26-bit halves
  const double c = kSplit * x;
  const double top = c - (c - x), bottom = x - top;
  hi = x * x;
  lo = ((top * top - hi) + 2 * top * bottom) + bottom * bottom;
}

}  // namespace exact_detail

/// sqrt(x*x + y*y), correctly rounded but for lengths within about 2^-100 of halfway
/// between two doubles, and for results in the subnormal range: the sum of the squares is
/// kept to some 106 bits, and one Newton step on the rounded root brings in the rest.
inline double exactHypot(double x, double y) {
  double a = std::fabs(x), b = std::fabs(y);
  if (std::isinf(a) || std::isinf(b)) return std::numeric_limits<double>::infinity();
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a < b) std::swap(a, b);
  if (b == 0) return a;
  // Powers of two scale exactly: the squares and the split must neither overflow nor lose
  // their low bits to underflow.
  double scale = 1;
  if (a > 0x1p450) {
    a *= 0x1p-600, b *= 0x1p-600, scale = 0x1p600;
  } else if (a < 0x1p-450) {
    a *= 0x1p600, b *= 0x1p600, scale = 0x1p-600;
  }
  double aa, aaLow, bb, bbLow;
  exact_detail::square(a, aa, aaLow);
  exact_detail::square(b, bb, bbLow);
  // aa >= bb, so aa + bb loses exactly (aa - sum) + bb.
  const double sum = aa + bb;
  const double low = ((aa - sum) + bb) + (aaLow + bbLow);
  const double high = sum + low, rest = low - (high - sum);
  const double root = std::sqrt(high);
  double rr, rrLow;
  exact_detail::square(root, rr, rrLow);
  // high - rr is exact: rr is within a few units of the last place of high.
  const double residual = ((high - rr) - rrLow) + rest;
  return (root + residual / (2 * root)) * scale;
}

}  // namespace arena
