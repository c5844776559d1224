#include "arena/sim/world.h"

#include <algorithm>
#include <cmath>

#include "arena/sim/rules.h"
#include "game/precision.h"
#include "game/rules.h"

namespace arena {
namespace {

using game::kWindFactor;
using game::magnitude;
using game::single;

// Elastic bounce on one axis: mirror the overshoot back inside and turn the velocity inwards.
void bounce(float& position, float& velocity, double radius, double size) {
  if (position < radius) {
    position = single(2 * radius - position);
    velocity = std::fabs(velocity);
  } else if (position > size - radius) {
    position = single(2 * (size - radius) - position);
    velocity = -std::fabs(velocity);
  }
}

}  // namespace

double radiusOf(float mass) { return mass > 0 ? std::sqrt(double{mass}) : 0.0; }

std::uint32_t World::add(ArenaCloud cloud) {
  cloud.id = nextId_++;
  const double radius = radiusOf(cloud.mass);
  keepInside(cloud, radius);
  clouds_.push_back(cloud);
  radius_.push_back(radius);
  sweep_.add(clouds_.size() - 1);
  return cloud.id;
}

int World::indexOf(std::uint32_t id) const {
  // Ids increase along the list, so the listing is sorted by id.
  const auto it = std::lower_bound(clouds_.begin(), clouds_.end(), id,
                                   [](const ArenaCloud& c, std::uint32_t key) { return c.id < key; });
  if (it == clouds_.end() || it->id != id) return -1;
  return static_cast<int>(it - clouds_.begin());
}

const ArenaCloud* World::find(std::uint32_t id) const {
  const int index = indexOf(id);
  return index < 0 ? nullptr : &clouds_[static_cast<std::size_t>(index)];
}

void World::setOwner(std::uint32_t id, int owner) {
  const int index = indexOf(id);
  if (index >= 0) clouds_[static_cast<std::size_t>(index)].owner = owner;
  ++ownerChanges_;
}

bool World::isFree(double x, double y, double radius, double gap) const {
  if (x - radius < 0 || y - radius < 0 || x + radius > width_ || y + radius > height_) return false;
  for (const ArenaCloud& c : clouds_) {
    const double reach = radius + radiusOf(c.mass) + gap;
    const double dx = c.x - x, dy = c.y - y;
    if (dx * dx + dy * dy < reach * reach) return false;
  }
  return true;
}

std::optional<game::Refusal> World::checkWind(std::uint32_t id, game::Wind wind) const {
  using game::Refusal;
  const ArenaCloud* cloud = find(id);
  if (cloud == nullptr) return Refusal::Absorbed;  // clouds leave the world only by merging
  if (!std::isfinite(wind.wx) || !std::isfinite(wind.wy)) return Refusal::WindNotFinite;
  const float size = magnitude(wind);
  if (!std::isfinite(size)) return Refusal::WindNotFinite;
  if (size <= 0) return Refusal::WindIsZero;
  if (size > 0.5 * double{cloud->mass}) return Refusal::WindTooStrong;
  // A wind so small that the stored mass would not change would make rain out of nothing.
  if (size < kMinWind || single(double{cloud->mass} - size) == cloud->mass) return Refusal::WindTooWeak;
  if (full()) return Refusal::WorldFull;
  return std::nullopt;
}

std::optional<std::uint32_t> World::applyWind(std::uint32_t id, game::Wind wind) {
  if (checkWind(id, wind)) return std::nullopt;
  const auto index = static_cast<std::size_t>(indexOf(id));
  ArenaCloud& cloud = clouds_[index];
  const double mass = cloud.mass;
  const double root = std::sqrt(mass);
  const double oldVx = cloud.vx, oldVy = cloud.vy;
  cloud.vx = single(oldVx + kWindFactor * wind.wx / root);
  cloud.vy = single(oldVy + kWindFactor * wind.wy / root);
  cloud.mass = single(mass - magnitude(wind));
  radius_[index] = radiusOf(cloud.mass);
  // The rain gets exactly the mass the cloud lost as stored: the difference of two floats
  // of which the smaller is at least half the larger is itself a float (a wind takes at
  // most half the mass), so total mass is kept to the last bit, whatever the wind.
  const double given = mass - double{cloud.mass};

  // The rain leaves just outside, opposite to the wind, carrying the momentum the cloud lost.
  const double size = magnitude(wind);
  const double ux = -wind.wx / size, uy = -wind.wy / size;
  const double offset = radius_[index] + std::sqrt(given) + kEjectaGap;
  ArenaCloud rain;
  rain.kind = CloudKind::Rain;
  rain.x = single(cloud.x + ux * offset);
  rain.y = single(cloud.y + uy * offset);
  // m v = (m - |w|)(v + 5 w / sqrt(m)) + |w| v_rain, solved for v_rain without the
  // cancellation that a tiny |w| would bring.
  const double kick = kWindFactor * (mass - given) / (root * given);
  rain.vx = single(oldVx - kick * wind.wx);
  rain.vy = single(oldVy - kick * wind.wy);
  rain.mass = single(given);
  return add(rain);
}

void World::move(ArenaCloud& cloud, double r, double dt) const {
  cloud.x = single(cloud.x + cloud.vx * dt);
  cloud.y = single(cloud.y + cloud.vy * dt);
  // Clear of the walls, as nearly every cloud is, neither a bounce nor keepInside would
  // change a bit (keepInside's "bigger than the world" case is then exactly the middle).
  if (cloud.x >= r && cloud.x <= width_ - r && cloud.y >= r && cloud.y <= height_ - r) return;
  bounce(cloud.x, cloud.vx, r, width_);
  bounce(cloud.y, cloud.vy, r, height_);
  keepInside(cloud, r);
}

void World::keepInside(ArenaCloud& cloud, double r) const {
  auto clampAxis = [r](float value, double size) {
    if (2 * r >= size) return single(size / 2);  // bigger than the world: sit in the middle
    return single(std::clamp(double{value}, r, size - r));
  };
  cloud.x = clampAxis(cloud.x, width_);
  cloud.y = clampAxis(cloud.y, height_);
}

// The clouds move in the sweep's order, each entered in the sweep as it goes: one pass
// over them, and the sweep then reads nothing but itself.
std::vector<Absorption> World::advance(double dt) {
  for (SweepEntry& entry : sweep_.entries()) {
    ArenaCloud& cloud = clouds_[entry.index];
    const double radius = radius_[entry.index];
    move(cloud, radius, dt);
    TouchingSweep::enter(entry, cloud, radius);
  }
  return mergeAll();
}

std::vector<CloudPair> World::touchingPairs() {
  for (SweepEntry& entry : sweep_.entries()) TouchingSweep::enter(entry, clouds_[entry.index], radius_[entry.index]);
  return sweep_.touchingPairs();
}

// The heavier cloud takes the lighter whole (on equal masses, the older one, with the
// lower id, wins). Merging can make new contacts, so repeat until none are left.
std::vector<Absorption> World::mergeAll() {
  std::vector<Absorption> events;
  for (;;) {
    const auto pairs = sweep_.touchingPairs();  // as advance or the last round entered them
    if (pairs.empty()) return events;
    fates_.assign(clouds_.size(), Fate::Untouched);
    for (const auto& [i, j] : pairs) {
      if (fates_[i] == Fate::Absorbed || fates_[j] == Fate::Absorbed) continue;
      const bool firstWins = !(clouds_[j].mass > clouds_[i].mass);
      events.push_back(merge(firstWins ? i : j, firstWins ? j : i));
    }
    closeUp();
  }
}

Absorption World::merge(std::size_t into, std::size_t from) {
  ArenaCloud& survivor = clouds_[into];
  const ArenaCloud& absorbed = clouds_[from];
  const double m1 = survivor.mass, m2 = absorbed.mass, total = m1 + m2;
  const float taken = absorbed.mass;
  survivor.x = single((m1 * survivor.x + m2 * absorbed.x) / total);
  survivor.y = single((m1 * survivor.y + m2 * absorbed.y) / total);
  survivor.vx = single((m1 * survivor.vx + m2 * absorbed.vx) / total);
  survivor.vy = single((m1 * survivor.vy + m2 * absorbed.vy) / total);
  survivor.mass = single(total);
  radius_[into] = radiusOf(survivor.mass);
  keepInside(survivor, radius_[into]);
  fates_[into] = Fate::Grown;
  fates_[from] = Fate::Absorbed;
  return {survivor.id, absorbed.id, absorbed.owner, taken};
}

// The absorbed leave the listing, which closes up in order from the first of them; the
// sweep follows, entering again only the clouds that grew.
void World::closeUp() {
  const auto first = static_cast<std::size_t>(std::find(fates_.begin(), fates_.end(), Fate::Absorbed) - fates_.begin());
  std::size_t count = first;
  for (std::size_t k = first; k < clouds_.size(); ++k) {
    if (fates_[k] == Fate::Absorbed) continue;
    radius_[count] = radius_[k];
    clouds_[count++] = clouds_[k];
  }
  clouds_.resize(count);
  radius_.resize(count);
  sweep_.closeUp(
      fates_, [this](SweepEntry& entry) { TouchingSweep::enter(entry, clouds_[entry.index], radius_[entry.index]); });
}

double World::totalMass() const {
  double total = 0;
  for (const ArenaCloud& c : clouds_) total += c.mass;
  return total;
}

}  // namespace arena
