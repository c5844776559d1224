#include "arena/sim/zephy_mind.h"

#include <algorithm>

#include "game/precision.h"
#include "steering/choose_wind.h"

namespace arena {
namespace {

// Turns the steering's reasons, told by index, into a decision that names clouds by id.
class Collector : public steering::SteeringReasons {
 public:
  Collector(const SeenWorld& seen, Decision& decision) : seen_(seen), decision_(decision) {}

  void refusedCourse(std::int32_t heavier, float time) override {
    ++decision_.refusedCourses;
    const std::uint32_t id = idOf(heavier);
    auto& kept = decision_.refused;
    const auto known =
        std::find_if(kept.begin(), kept.end(), [id](const Decision::Refusal& r) { return r.heavier == id; });
    if (known != kept.end()) {
      ++known->courses;
    } else if (kept.size() < Decision::kRefusalsKept) {
      kept.push_back({id, time, 1});
    }
  }

  void chasing(std::size_t target, float horizon) override {
    const game::Cloud& cloud = seen_.state.clouds[target];
    decision_.kind = Decision::Kind::Chase;
    decision_.target = seen_.ids[target];
    decision_.time = horizon;
    // Where the steering aims: the target's place at the horizon, as it works it out.
    decision_.aimX = game::single(double{cloud.x} + double{cloud.vx} * horizon);
    decision_.aimY = game::single(double{cloud.y} + double{cloud.vy} * horizon);
  }

  void evading(std::int32_t threat, float time) override {
    decision_.kind = Decision::Kind::Evade;
    decision_.threat = idOf(threat);
    decision_.time = time;
  }

 private:
  std::uint32_t idOf(std::int32_t index) const { return seen_.ids[static_cast<std::size_t>(index)]; }

  const SeenWorld& seen_;
  Decision& decision_;
};

}  // namespace

SeenWorld seenBy(const World& world, std::int64_t step, int ownIndex) {
  SeenWorld seen;
  seen.step = step;
  seen.state.ownIndex = ownIndex;
  seen.state.clouds.assign(world.clouds().begin(), world.clouds().end());  // what players see of each
  seen.ids.reserve(world.clouds().size());
  for (const ArenaCloud& c : world.clouds()) seen.ids.push_back(c.id);
  return seen;
}

Decision zephyDecision(const SeenWorld& seen) {
  Decision decision;
  decision.step = seen.step;
  Collector collector(seen, decision);
  steering::SteeringIo io{steering::silentConsole(), [&decision](const game::Wind& wind) { decision.wind = wind; },
                          &collector};
  steering::chooseWind(seen.state, io);
  return decision;
}

}  // namespace arena
