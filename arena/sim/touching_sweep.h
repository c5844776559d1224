// Which clouds touch: a sweep and prune along x over the clouds sorted by their left
// edges, each cloud tried against those whose left edges come before its right edge. The
// order is kept from one step to the next: clouds barely move in a step, so the next sort
// has little to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "game/world_state.h"

namespace arena {

/// Two clouds by their listing indexes, the lower first.
using CloudPair = std::pair<std::size_t, std::size_t>;

/// One cloud as the sweep sees it.
struct SweepEntry {
  double left = 0, x = 0, y = 0, radius = 0;
  std::size_t index = 0;  ///< in the world's listing
};

/// What a round of merges made of a cloud.
enum class Fate : std::uint8_t { Untouched, Grown, Absorbed };

class TouchingSweep {
 public:
  TouchingSweep() : entries_(1, kEnd) {}

  /// A cloud just listed at `index`: entered at the next enter().
  void add(std::size_t index) {
    entries_.back() = {0, 0, 0, 0, index};
    entries_.push_back(kEnd);
  }
  /// The clouds in the sweep's order, for entering each.
  std::span<SweepEntry> entries() { return {entries_.data(), entries_.size() - 1}; }

  /// Enters where the cloud is now.
  static void enter(SweepEntry& entry, const game::Cloud& cloud, double radius) {
    entry.x = cloud.x;
    entry.y = cloud.y;
    entry.radius = radius;
    entry.left = entry.x - radius;
  }
  /// After a round of merges, by each cloud's fate at its old index: the absorbed leave the
  /// sweep; the others keep their places under their new indexes (the listing closed up in
  /// order), and enterGrown(entry) enters again those that grew.
  template <typename EnterGrown>
  void closeUp(const std::vector<Fate>& fates, EnterGrown&& enterGrown) {
    newIndex_.resize(fates.size());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < fates.size(); ++k) newIndex_[k] = fates[k] == Fate::Absorbed ? 0 : kept++;
    std::size_t out = 0;
    for (const SweepEntry& entry : entries()) {
      const Fate fate = fates[entry.index];
      if (fate == Fate::Absorbed) continue;
      SweepEntry& closed = entries_[out++];
      closed = entry;
      closed.index = newIndex_[entry.index];
      if (fate == Fate::Grown) enterGrown(closed);
    }
    entries_.resize(out);
    entries_.push_back(kEnd);
  }

  /// Every pair of clouds that touch, as entered, in order.
  std::vector<CloudPair> touchingPairs();

 private:
  /// Past the last cloud, a left edge no right edge passes: the sweep's inner loop needs no
  /// other test of its end.
  static constexpr SweepEntry kEnd{std::numeric_limits<double>::infinity(), 0, 0, 0, 0};

  void sort();

  std::vector<SweepEntry> entries_;
  std::vector<std::size_t> newIndex_;
};

}  // namespace arena
