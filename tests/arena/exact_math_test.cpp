#include "arena/sim/exact_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace arena {
namespace {

// binary128 is long double on some processors (aarch64, s390x), GCC's __float128 on others.
#if LDBL_MANT_DIG == 113
using Quad = long double;
#else
using Quad = __float128;
#endif

// True when r is sqrt(x*x + y*y) rounded to nearest: the exact sum of the squares lies
// between the squares of the midpoints to r's neighbours. In binary128 the squares of
// doubles and of those midpoints are exact; only the sum of the two squares is rounded,
// within 2^-113 of itself, far closer than the lengths this is tried on come to a midpoint.
bool correctlyRounded(double x, double y, double r) {
  const Quad sum = static_cast<Quad>(x) * x + static_cast<Quad>(y) * y;
  const Quad below = (static_cast<Quad>(r) + std::nextafter(r, 0.0)) / 2;
  const Quad above = (static_cast<Quad>(r) + std::nextafter(r, HUGE_VAL)) / 2;
  return below * below <= sum && sum <= above * above;
}

double anyFinite(std::mt19937_64& rng) {
  for (;;) {
    const std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) return value;
  }
}

// The lengths the game takes (directions in the unit square, gaps between clouds, winds
// of float components) and any double at all, huge and tiny ones among them: each must be
// the nearest double, on every platform alike.
TEST(ExactHypot, IsTheNearestDouble) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1), coordinate(-2000, 2000);
  int wrong = 0, tried = 0;
  const auto check = [&](double x, double y) {
    const double r = exactHypot(x, y);
    if (r < std::numeric_limits<double>::min() || std::isinf(r)) return;  // rounded twice there
    ++tried;
    if (!correctlyRounded(x, y, r) && ++wrong <= 5) ADD_FAILURE() << std::hexfloat << x << ", " << y << " -> " << r;
  };
  for (int i = 0; i < 200000; ++i) {
    check(unit(rng), unit(rng));
    check(static_cast<float>(coordinate(rng)), static_cast<float>(coordinate(rng)));
    check(anyFinite(rng), anyFinite(rng));
    const double side = std::ldexp(unit(rng), static_cast<int>(rng() % 2000) - 1000);
    check(side, side * std::ldexp(unit(rng), -static_cast<int>(rng() % 60)));
  }
  EXPECT_EQ(wrong, 0) << "of " << tried;
  EXPECT_GT(tried, 790000);
}

// Scaled by powers of two, 3-4-5 stays exact from the subnormals to the largest doubles:
// no square overflows, and no small side loses its bits.
TEST(ExactHypot, KeepsItsBitsAtEveryScale) {
  for (int e = -1074; e <= 1020; ++e) {
    EXPECT_EQ(exactHypot(std::ldexp(3.0, e), std::ldexp(-4.0, e)), std::ldexp(5.0, e)) << "2^" << e;
  }
  EXPECT_EQ(exactHypot(0x1p-1074, 0), 0x1p-1074);
  EXPECT_EQ(exactHypot(-7, 0), 7);
  EXPECT_EQ(exactHypot(0, -0.0), 0);
  const double most = std::numeric_limits<double>::max(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(exactHypot(most, 1), most);
  EXPECT_EQ(exactHypot(most, most), inf);
  EXPECT_EQ(exactHypot(std::nan(""), -inf), inf);
  EXPECT_TRUE(std::isnan(exactHypot(std::nan(""), 1)));
}

}  // namespace
}  // namespace arena
