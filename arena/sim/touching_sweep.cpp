#include "arena/sim/touching_sweep.h"

#include <algorithm>
#include <cmath>

namespace arena {
namespace {

// The contact test, as the world defines it: centres nearer than the sum of the radii.
// Most candidates are far apart in y, and |dy| >= reach already rules the contact out to
// the bit (rounding keeps the order of squares, and of sums of non-negative terms). Clouds
// of no mass (reach 0) never pass the strict test.
void test(const SweepEntry& a, const SweepEntry& b, std::vector<CloudPair>& pairs) {
  const double reach = a.radius + b.radius;
  const double dy = b.y - a.y;
  if (std::fabs(dy) >= reach) return;
  const double dx = b.x - a.x;
  if (dx * dx + dy * dy < reach * reach) pairs.emplace_back(std::min(a.index, b.index), std::max(a.index, b.index));
}

}  // namespace

std::vector<CloudPair> TouchingSweep::touchingPairs() {
  sort();
  std::vector<CloudPair> pairs;
  const auto last = entries_.cend() - 1;  // kEnd
  for (auto a = entries_.cbegin(); a != last; ++a) {
    const double right = a->x + a->radius;
    for (auto b = a + 1; b->left < right; ++b) test(*a, *b, pairs);
  }
  // Which pairs touch depends on nothing but the clouds; the order they are found in does
  // not matter, as they are sorted here.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// By left edge (clouds with the same are found alike in either order). From the last
// step's order an insertion sort is near linear; when the clouds moved too much for that
// (the first sweep, a crowd just added), a full sort.
void TouchingSweep::sort() {
  const auto before = [](const SweepEntry& a, const SweepEntry& b) { return a.left < b.left; };
  const std::span<SweepEntry> clouds = entries();
  const std::size_t budget = 8 * clouds.size() + 64;
  std::size_t shifts = 0;
  for (std::size_t k = 1; k < clouds.size(); ++k) {
    if (!before(clouds[k], clouds[k - 1])) continue;  // in its place already, as most are
    const SweepEntry entry = clouds[k];
    std::size_t at = k;
    for (; at > 0 && before(entry, clouds[at - 1]); --at) clouds[at] = clouds[at - 1];
    clouds[at] = entry;
    shifts += k - at;
    if (shifts > budget) {
      std::sort(clouds.begin(), clouds.end(), before);
      return;
    }
  }
}

}  // namespace arena
