#include "arena/sim/course.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "arena/sim/world.h"

namespace arena {
namespace {

// A fast speck in a small world could bounce thousands of times in a long look ahead; past
// this many legs the course is cut short, and nothing beyond it is foreseen.
constexpr std::size_t kMaxLegs = 64;

constexpr double kNever = std::numeric_limits<double>::infinity();

// The span a centre may occupy along one axis: between the walls, less the radius.
struct Span {
  double low, high;
  bool pinned() const { return !(low < high); }  // a cloud as wide as the world sits in the middle
};

Span spanOf(double size, double radius) {
  if (2 * radius >= size) return {size / 2, size / 2};
  return {radius, size - radius};
}

// Seconds until the centre, moving at `speed`, reaches the end of the span it heads for.
double timeToWall(double position, double speed, Span span) {
  if (speed > 0) return std::max(0.0, (span.high - position) / speed);
  if (speed < 0) return std::max(0.0, (span.low - position) / speed);
  return kNever;
}

// Puts a centre that starts outside its span back in, as the world does when it moves it.
void settle(double& position, double& speed, Span span) {
  if (span.pinned()) {
    position = span.low;
    speed = 0;
    return;
  }
  position = std::clamp(position, span.low, span.high);
}

// Turns the velocity inwards at a wall the centre has just reached.
void reflect(double& position, double& speed, Span span) {
  if (speed > 0 && position >= span.high) {
    position = span.high;
    speed = -speed;
  } else if (speed < 0 && position <= span.low) {
    position = span.low;
    speed = -speed;
  }
}

// First time in [0, length) at which d + u s comes closer than `reach`, or nothing.
std::optional<double> closeWithin(double dx, double dy, double ux, double uy, double reach, double length) {
  const double c = dx * dx + dy * dy - reach * reach;
  if (c < 0) return 0.0;
  const double a = ux * ux + uy * uy;
  const double b = 2 * (dx * ux + dy * uy);
  if (a == 0 || b >= 0) return std::nullopt;  // not closing in
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return std::nullopt;
  // The smaller root, in the form that does not cancel: b < 0, so -b + sqrt(disc) > 0.
  const double s = 2 * c / (-b + std::sqrt(disc));
  if (s < length) return s;
  return std::nullopt;
}

}  // namespace

void Course::positionAt(double t, double& x, double& y) const {
  auto leg = std::upper_bound(legs.begin(), legs.end(), t, [](double time, const Leg& l) { return time < l.start; });
  const Leg& l = *std::prev(leg);
  x = l.x + l.vx * (t - l.start);
  y = l.y + l.vy * (t - l.start);
}

Course courseOf(const World& world, double x, double y, double vx, double vy, double mass, double horizon) {
  Course course;
  course.radius = mass > 0 ? std::sqrt(mass) : 0;
  course.end = horizon;
  const Span across = spanOf(world.width(), course.radius);
  const Span down = spanOf(world.height(), course.radius);
  settle(x, vx, across);
  settle(y, vy, down);
  double t = 0;
  for (;;) {
    course.legs.push_back({t, x, y, vx, vy});
    const double next = std::min(timeToWall(x, vx, across), timeToWall(y, vy, down));
    if (t + next >= horizon || course.legs.size() >= kMaxLegs) {
      if (course.legs.size() >= kMaxLegs) course.end = std::min(horizon, t + next);
      return course;
    }
    t += next;
    x += vx * next;
    y += vy * next;
    reflect(x, vx, across);
    reflect(y, vy, down);
  }
}

Course courseOf(const World& world, const ArenaCloud& cloud, double horizon) {
  return courseOf(world, cloud.x, cloud.y, cloud.vx, cloud.vy, cloud.mass, horizon);
}

std::optional<double> firstContact(const Course& a, const Course& b, double margin) {
  const double end = std::min(a.end, b.end);
  const double reach = a.radius + b.radius + margin;
  std::size_t i = 0, j = 0;
  double from = 0;
  while (from < end) {
    const Leg& la = a.legs[i];
    const Leg& lb = b.legs[j];
    const double nextA = i + 1 < a.legs.size() ? a.legs[i + 1].start : kNever;
    const double nextB = j + 1 < b.legs.size() ? b.legs[j + 1].start : kNever;
    const double to = std::min({nextA, nextB, end});
    const double dx = (lb.x + lb.vx * (from - lb.start)) - (la.x + la.vx * (from - la.start));
    const double dy = (lb.y + lb.vy * (from - lb.start)) - (la.y + la.vy * (from - la.start));
    if (auto s = closeWithin(dx, dy, lb.vx - la.vx, lb.vy - la.vy, reach, to - from)) return from + *s;
    if (to == nextA) ++i;
    if (to == nextB) ++j;
    from = to;
  }
  return std::nullopt;
}

}  // namespace arena
