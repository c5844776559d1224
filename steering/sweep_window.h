// Which passes of the target sweep a cloud could possibly survive, found once per cloud
// from conservative bounds on the wind it would need, so that the sweep can leave a cloud
// alone in every other pass without changing a single decision or console line.
#pragma once

#include <array>
#include <optional>

#include "game/world_state.h"

namespace steering {

using game::Cloud;
using game::WorldState;

inline constexpr int kSweepPasses = 1000;

/// The sweep's interception times: 0.1, then each the float sum of the previous and 0.1.
const std::array<float, kSweepPasses>& sweepHorizons();

/// Passes first..last (inclusive) outside which the cloud is certain to fail the wind
/// tests (too weak, too strong, heavier than the target allows), and so is neither taken
/// nor reported; nothing when no pass can be survived.
struct PassWindow {
  int first = 0;
  int last = kSweepPasses - 1;
  bool empty() const { return first > last; }
};

std::optional<PassWindow> passWindow(const Cloud& own, const Cloud& target, bool threatened);

/// passWindow for every target of one tick: what depends on our cloud alone is worked out
/// once. The same windows to the bit, an empty one where passWindow gives none (eight bytes,
/// returned in a register: an optional went through memory, and cost a stall per cloud).
/// Keeps `own` by reference.
class PassWindows {
 public:
  PassWindows(const Cloud& own, bool threatened);
  PassWindow of(const Cloud& target) const;

 private:
  const Cloud& own_;
  bool threatened_;
  bool usable_;         // our mass is finite and positive: else every target gets the whole sweep
  double windScale_;    // sqrt(M) / kWindFactor
  double beyondReach_;  // how far out, per unit of allowed wind, a cloud is out of reach in every pass
};

}  // namespace steering
