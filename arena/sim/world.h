// The arena's world: clouds that drift, bounce off the walls, merge on contact, and
// give up mass as rain when their owner blows a wind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "arena/sim/touching_sweep.h"
#include "game/refusals.h"
#include "game/world_state.h"

namespace arena {

enum class CloudKind { Thunderstorm, Rain };

/// One cloud: what players are told of it (position, velocity, mass, in single precision;
/// arithmetic runs in double and is rounded back once per quantity), and what only the
/// server knows.
struct ArenaCloud : game::Cloud {
  std::uint32_t id = 0;  ///< unique, increasing with creation: the stable listing order
  CloudKind kind = CloudKind::Rain;
  int owner = -1;  ///< player id, or -1 for nobody
};

/// What happened during a step, for replays and scoreboards.
struct Absorption {
  std::uint32_t survivor;
  std::uint32_t absorbed;
  int absorbedOwner;
  float absorbedMass;  ///< what the survivor took
};

/// The smallest wind a cloud may blow: below it, a wind would make a speck of rain that
/// costs the world a cloud and nobody anything.
inline constexpr float kMinWind = 0.01f;
/// Clouds a world holds at most, unless told otherwise: every wind makes one, and every
/// state block lists them all.
inline constexpr std::size_t kDefaultMaxClouds = 10000;

class World {
 public:
  /// maxClouds: winds that would make a cloud more are refused.
  World(double width, double height, std::size_t maxClouds = kDefaultMaxClouds)
      : width_(width), height_(height), maxClouds_(maxClouds) {}

  double width() const { return width_; }
  std::size_t maxClouds() const { return maxClouds_; }
  bool full() const { return clouds_.size() >= maxClouds_; }
  double height() const { return height_; }
  const std::vector<ArenaCloud>& clouds() const { return clouds_; }

  /// Adds a cloud (id assigned here) and returns its id.
  std::uint32_t add(ArenaCloud cloud);
  const ArenaCloud* find(std::uint32_t id) const;
  /// Index of the cloud in the listing order, or -1.
  int indexOf(std::uint32_t id) const;
  /// Hands a cloud to another owner (or to nobody).
  void setOwner(std::uint32_t id, int owner);
  /// Counts the owners handed over so far: what a listing with owners must be made again for.
  std::uint64_t ownerChanges() const { return ownerChanges_; }

  /// True when a disc of this radius at (x, y) lies inside the walls and keeps `gap` from every cloud.
  bool isFree(double x, double y, double radius, double gap) const;

  /// Why a wind would be refused for this cloud, or nothing when it is acceptable.
  std::optional<game::Refusal> checkWind(std::uint32_t id, game::Wind wind) const;
  /// Blows a wind for a cloud (checked first); returns the id of the ejected rain cloud.
  std::optional<std::uint32_t> applyWind(std::uint32_t id, game::Wind wind);

  /// Moves every cloud by dt seconds, bounces them off the walls, merges touching ones.
  std::vector<Absorption> advance(double dt);

  /// Sum of all masses, in double.
  double totalMass() const;

  /// The pairs of clouds that touch now, as listing indexes (the lower first), in order.
  std::vector<CloudPair> touchingPairs();

 private:
  void move(ArenaCloud& cloud, double radius, double dt) const;
  void keepInside(ArenaCloud& cloud, double radius) const;
  std::vector<Absorption> mergeAll();
  Absorption merge(std::size_t into, std::size_t from);
  void closeUp();

  double width_, height_;
  std::size_t maxClouds_;
  std::vector<ArenaCloud> clouds_;
  /// Each cloud's radius, beside it in the listing: worked out when its mass changes, not
  /// at every move and sweep.
  std::vector<double> radius_;
  TouchingSweep sweep_;
  std::vector<Fate> fates_;  ///< a round of merges' scratch, by listing index
  std::uint32_t nextId_ = 1;
  std::uint64_t ownerChanges_ = 0;
};

/// Radius from mass (negative masses have none).
double radiusOf(float mass);

}  // namespace arena
