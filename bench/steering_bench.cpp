// How long one steering decision takes, by world size.
#include <benchmark/benchmark.h>

#include "bench/worlds.h"
#include "steering/choose_wind.h"

namespace {

using namespace game;
using namespace bench;

// Console lines go nowhere: the benchmark measures deciding, not printing.
void runSteering(benchmark::State& state, const WorldState& world,
                 steering::SweepMode mode = steering::SweepMode::Pruned) {
  int winds = 0;
  steering::SteeringIo io{steering::silentConsole(), [&](const Wind&) { ++winds; }};
  for (auto _ : state) {
    steering::chooseWind(world, io, mode);
  }
  benchmark::DoNotOptimize(winds);
  state.counters["clouds"] = static_cast<double>(world.clouds.size());
}

void BM_SteeringTypical(benchmark::State& state) {
  runSteering(state, typicalWorld(static_cast<int>(state.range(0))));
}

void BM_SteeringNothingReachable(benchmark::State& state) {
  runSteering(state, unreachableWorld(static_cast<int>(state.range(0))));
}

// The plain sweep (every cloud in every pass), measured beside the pruned one.
void BM_SteeringTypicalPlain(benchmark::State& state) {
  runSteering(state, typicalWorld(static_cast<int>(state.range(0))), steering::SweepMode::Exhaustive);
}

void BM_SteeringNothingReachablePlain(benchmark::State& state) {
  runSteering(state, unreachableWorld(static_cast<int>(state.range(0))), steering::SweepMode::Exhaustive);
}

BENCHMARK(BM_SteeringTypical)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringTypicalPlain)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringNothingReachable)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteeringNothingReachablePlain)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
