// The heavier clouds of one tick, prepared once so that each trial course of the tick can
// find its first contact without looking at every cloud.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/world_state.h"
#include "steering/collision.h"

namespace steering {

/// Answers exactly what predictCollision answers for the world it was built from (same
/// found, same time to the bit, same cloud). Threats are grouped by how fast they close in
/// on us and read nearest first; a group is left as soon as every threat left in it is
/// proven to meet us later than the best contact so far.
class ThreatIndex {
 public:
  /// The world must have an own cloud. Nothing of the world is kept by reference.
  explicit ThreatIndex(const WorldState& world);

  /// From the world's threats as threatsOf gives them, and our cloud.
  ThreatIndex(const Cloud& own, const std::vector<Threat>& threats);

  CollisionPrediction predict(float trialVx, float trialVy) const { return predict(trialVx, trialVy, 1.0); }

  /// Every lower bound multiplied by `boundScale`: 1 is the proven bound. Larger values are
  /// for tests only, to show that the bound leaves no room to spare.
  CollisionPrediction predict(float trialVx, float trialVy, double boundScale) const;

  /// Threats that are always visited, threats in all, and the bytes the index holds.
  std::size_t alwaysVisited() const { return alwaysEnd_; }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return entries_.capacity() * sizeof(Entry) + bands_.capacity() * sizeof(Band); }

 private:
  struct Entry {
    float dx, dy, c0;  // as contact::offsetOf rounds them
    float vx, vy;
    float key;      // a lower bound on the computed contact time, times the closing speed
    float closing;  // at least the speed at which the cloud closes in on ours, and its slack
    std::int32_t cloud;
  };
  struct Band {
    std::uint32_t begin, end;  // into entries_, sorted by key
    float closing;             // the fastest closing of the band
  };

  struct Cursor {
    std::uint32_t next, end;
    double reach;  // no threat of the band closes in faster on the trial course
  };

  void formBands();
  bool visit(const Entry& entry, float trialVx, float trialVy, CollisionPrediction& best) const;
  void readBand(Cursor& cursor, double until, float trialVx, float trialVy, double boundScale,
                CollisionPrediction& best, double& known) const;
  static double settled(const CollisionPrediction& best);

  std::vector<Entry> entries_;
  std::vector<Band> bands_;
  std::uint32_t alwaysEnd_ = 0;
  float ownVx_ = 0, ownVy_ = 0;
};

}  // namespace steering
