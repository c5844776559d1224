// How long one steering decision takes, by world size.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "bench/worlds.h"
#include "steering/choose_wind.h"
#include "steering/threat_index.h"

namespace {

using namespace game;
using namespace bench;

// Console lines go nowhere: the benchmark measures deciding, not printing. The plain form
// sweeps every cloud in every pass and checks every course against every cloud.
void runSteering(benchmark::State& state, const WorldState& world, bool plain = false) {
  int winds = 0;
  steering::SteeringIo io{steering::silentConsole(), [&](const Wind&) { ++winds; }};
  for (auto _ : state) {
    if (plain) {
      steering::chooseWind(world, io, steering::SweepMode::Exhaustive, steering::CollisionMode::Scan);
    } else {
      steering::chooseWind(world, io);
    }
  }
  benchmark::DoNotOptimize(winds);
  state.counters["clouds"] = static_cast<double>(world.clouds.size());
}

void BM_SteeringTypical(benchmark::State& state) { runSteering(state, typicalWorld(static_cast<int>(state.range(0)))); }

// The wire bench's world: a target within reach in the first passes, 394 courses refused
// on the way at 100,000 clouds.
void BM_SteeringTypicalWithTarget(benchmark::State& state) {
  runSteering(state, typicalWorldWithTarget(static_cast<int>(state.range(0))));
}

void BM_SteeringNothingReachable(benchmark::State& state) {
  runSteering(state, unreachableWorld(static_cast<int>(state.range(0))));
}

// The plain form, measured beside the fast one.
void BM_SteeringTypicalPlain(benchmark::State& state) {
  runSteering(state, typicalWorld(static_cast<int>(state.range(0))), true);
}

void BM_SteeringNothingReachablePlain(benchmark::State& state) {
  runSteering(state, unreachableWorld(static_cast<int>(state.range(0))), true);
}

// Counts the courses refused, one DIE line each.
struct Refusals : steering::SteeringReasons {
  long courses = 0;
  void refusedCourse(std::int32_t, float) override { ++courses; }
  void chasing(std::size_t, float) override {}
  void evading(std::int32_t, float) override {}
};

// Worlds where most courses meet a heavier cloud: the cost is one collision check per
// refused course. Plain: the same sweep, each course checked against every cloud.
void runRefusing(benchmark::State& state, const WorldState& world, steering::CollisionMode collisions) {
  Refusals refusals;
  int winds = 0;
  steering::SteeringIo io{steering::silentConsole(), [&](const Wind&) { ++winds; }, &refusals};
  for (auto _ : state) {
    refusals.courses = 0;
    steering::chooseWind(world, io, steering::SweepMode::Pruned, collisions);
  }
  benchmark::DoNotOptimize(winds);
  state.counters["clouds"] = static_cast<double>(world.clouds.size());
  state.counters["die_lines"] = static_cast<double>(refusals.courses);
  // What the index holds for a tick, against the world itself.
  const double worldBytes = static_cast<double>(world.clouds.size() * sizeof(Cloud));
  state.counters["index_per_world"] = static_cast<double>(steering::ThreatIndex(world).bytes()) / worldBytes;
}

void BM_SteeringDenseCrowd(benchmark::State& state) {
  runRefusing(state, denseCrowd(static_cast<int>(state.range(0))), steering::CollisionMode::Indexed);
}

void BM_SteeringDenseCrowdPlain(benchmark::State& state) {
  runRefusing(state, denseCrowd(static_cast<int>(state.range(0))), steering::CollisionMode::Scan);
}

void BM_SteeringOverlapped(benchmark::State& state) {
  runRefusing(state, overlappedWorld(static_cast<int>(state.range(0))), steering::CollisionMode::Indexed);
}

void BM_SteeringOverlappedPlain(benchmark::State& state) {
  runRefusing(state, overlappedWorld(static_cast<int>(state.range(0))), steering::CollisionMode::Scan);
}

BENCHMARK(BM_SteeringTypical)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringTypicalWithTarget)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringTypicalPlain)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringNothingReachable)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringNothingReachablePlain)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringDenseCrowd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// At 100,000 clouds the plain form would take half an hour or more (5 million refused
// courses, each against 33,000 heavier clouds): it stops at 10,000.
BENCHMARK(BM_SteeringDenseCrowdPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteeringOverlapped)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteeringOverlappedPlain)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
