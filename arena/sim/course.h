// Where a cloud goes if nobody blows: straight lines, bent by the walls, and when two such
// courses first bring their clouds into contact. The planner's foresight.
#pragma once

#include <optional>

#include <boost/container/small_vector.hpp>

namespace arena {

class World;
struct ArenaCloud;

/// A stretch of a course between two bounces: at time t >= start the centre is at
/// (x + vx (t - start), y + vy (t - start)).
struct Leg {
  double start = 0;
  double x = 0, y = 0, vx = 0, vy = 0;
};

/// A cloud's centre over [0, end) seconds from now, bouncing as the world bounces it.
struct Course {
  /// By start time; the first starts at 0. Most courses bounce at most once within a look
  /// ahead, and the pilot foresees one for every cloud each decision: two legs are kept
  /// in place, with no allocation.
  boost::container::small_vector<Leg, 2> legs;
  double end = 0;
  double radius = 0;

  /// The centre at time t (0 <= t <= end).
  void positionAt(double t, double& x, double& y) const;
};

/// The course of a cloud of this mass from (x, y) with velocity (vx, vy), looked ahead
/// `horizon` seconds in `world`. Courses that bounce absurdly often are cut short.
Course courseOf(const World& world, double x, double y, double vx, double vy, double mass, double horizon);
Course courseOf(const World& world, const ArenaCloud& cloud, double horizon);

/// When the two clouds first come within `margin` of touching (centres closer than the sum
/// of their radii and the margin) within both courses, or nothing.
std::optional<double> firstContact(const Course& a, const Course& b, double margin = 0);

}  // namespace arena
