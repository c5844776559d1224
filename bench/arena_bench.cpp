// The arena's fast mode: how long games take without sockets or waiting.
#include <benchmark/benchmark.h>

#include <thread>

#include "arena/tournament/tournament.h"
#include "arena/sim/game.h"

namespace {

using namespace arena;

const std::vector<Controller> kOpponents = {Controller::Idle, Controller::Drifter, Controller::Chaser,
                                            Controller::Chaser};

// One game of 1,000 decisions (801 s of game time, 40,000 steps), zephy against four opponents.
void BM_FastGame(benchmark::State& state) {
  std::uint64_t seed = 1;
  for (auto _ : state) {
    GameSettings settings;
    settings.seed = seed++;
    settings.durationSeconds = 1000 * 0.801;
    benchmark::DoNotOptimize(playOneGame(settings, kOpponents));
  }
}
BENCHMARK(BM_FastGame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole tournament of the README: 100 games of 1,000 decisions on every core.
void BM_Tournament100(benchmark::State& state) {
  for (auto _ : state) {
    TournamentSettings t;
    t.opponents = kOpponents;
    t.games = 100;
    t.decisions = 1000;
    t.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    benchmark::DoNotOptimize(runTournament(t));
  }
}
BENCHMARK(BM_Tournament100)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
