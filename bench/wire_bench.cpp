// Wire to wire: from the GET_STATE line leaving zephy to its WIND line arriving at a local
// server thread that answers with a prepared block, through the real connection, protocol
// and steering code. Timed at the server, one tick per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/worlds.h"
#include "link/line_reader.h"
#include "link/protocol.h"
#include "steering/choose_wind.h"
#include "tests/support/connected_player.h"
#include "tests/support/fake_server.h"

namespace {

using namespace test_support;
using namespace server_link;
using namespace game;
using namespace bench;

// The state block a server sends for the world (ours is its first cloud).
std::string blockOf(const WorldState& world) {
  std::string block = std::string(kBeginState) + " 1\n" + kYou + " 0\n";
  char line[160];
  for (const Cloud& c : world.clouds) {
    std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g\n", kRainCloud, double{c.x}, double{c.y},
                  double{c.vx}, double{c.vy}, double{c.mass});
    block += line;
  }
  return block + kEndState + "\n";
}

// A typical world whose first cloud after ours is a target reachable at once, so that
// every tick ends in a WIND; or (late) a world where nothing else is ever reachable and
// that one target only in the last passes of the sweep.
std::string preparedBlock(int clouds, bool late = false) {
  WorldState world = late ? unreachableWorld(clouds) : typicalWorld(clouds);
  const Cloud& own = world.clouds[0];
  // Wind 2·distance/t for our mass of 100: a distance of 1,000 wants t near 97 for a
  // wind under the 20.6 that a target of mass 22.7 allows.
  world.clouds[1] =
      late ? Cloud{own.x + 1000, own.y, own.vx, own.vy, 22.7f} : Cloud{own.x + 30, own.y, own.vx, own.vy, 40};
  return blockOf(world);
}

// The plain reader for comparison: one byte per receive call.
void fetchPlainly(ServerConnection& connection, WorldState& world) {
  const std::string command = std::string(kGetStateCommand) + "\n";
  sendCommand(connection, command.c_str(), command.size());
  LineReader oneByteAtATime;
  const auto receive = [&connection](char* data, std::size_t) {
    return platform::receiveBytes(connection.socket, data, 1);
  };
  readStateBlock([&](char* line, std::size_t capacity) { oneByteAtATime.readLine(receive, line, capacity); }, world);
}

// How the player reads and steers, and where its console goes.
struct Form {
  bool byteAtATime = false;  // the plain reader
  steering::SweepMode sweep = steering::SweepMode::Pruned;
  steering::CollisionMode collisions = steering::CollisionMode::Indexed;
  bool consoleToFile = false;  // else discarded
};

// Counts the courses refused, one DIE line each.
struct Refusals : steering::SteeringReasons {
  long courses = 0;
  void refusedCourse(std::int32_t, float) override { ++courses; }
  void chasing(std::size_t, float) override {}
  void evading(std::int32_t, float) override {}
};

void wireToWire(benchmark::State& state, const std::string& block, const Form& form) {
  std::atomic<double> lastSeconds{0};
  FakeServer server([&](ServerSide& side) {
    auto sent = std::chrono::steady_clock::now();
    for (std::string line = side.readLine(); !side.playerClosed(); line = side.readLine()) {
      if (line == kGetStateCommand) {
        sent = std::chrono::steady_clock::now();
        side.send(block);
      } else if (line.rfind(std::string(kWindCommand) + " ", 0) == 0) {
        lastSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        side.send("OK\n");
      }
    }
  });
  ConnectedPlayer player(server.port());
  // A console written to a file, line by line as the player flushes it.
  const auto consolePath = std::filesystem::temp_directory_path() / "zephy_wire_bench_console.txt";
  std::ofstream file;
  if (form.consoleToFile) file.open(consolePath, std::ios::trunc);
  Refusals refusals;
  steering::SteeringIo io{form.consoleToFile ? static_cast<std::ostream&>(file) : steering::silentConsole(),
                          [&](const Wind& wind) { sendWind(player.connection, wind); }, &refusals};
  std::size_t worldBytes = 0;
  for (auto _ : state) {
    lastSeconds = -1;
    refusals.courses = 0;
    WorldState world;
    if (form.byteAtATime) {
      fetchPlainly(player.connection, world);
    } else {
      fetchWorldState(player.connection, world);
    }
    steering::chooseWind(world, io, form.sweep, form.collisions);
    worldBytes = world.clouds.capacity() * sizeof(Cloud);
    if (lastSeconds < 0) {
      state.SkipWithError("no WIND arrived");
      break;
    }
    state.SetIterationTime(lastSeconds);
  }
  closeConnection(player.connection);
  if (form.consoleToFile) {
    file.close();
    std::filesystem::remove(consolePath);
  }
  state.counters["block_bytes"] = static_cast<double>(block.size());
  state.counters["world_bytes"] = static_cast<double>(worldBytes);
  if (refusals.courses > 0) state.counters["die_lines"] = static_cast<double>(refusals.courses);
}

void wireToWire(benchmark::State& state, bool plain, bool late = false) {
  const std::string block = preparedBlock(static_cast<int>(state.range(0)), late);
  wireToWire(state, block, plain ? Form{true, steering::SweepMode::Exhaustive, steering::CollisionMode::Scan} : Form{});
}

void BM_WireToWire(benchmark::State& state) { wireToWire(state, false); }
void BM_WireToWirePlain(benchmark::State& state) { wireToWire(state, true); }
void BM_WireToWireLateTarget(benchmark::State& state) { wireToWire(state, false, true); }

// Worlds where most courses meet a heavier cloud, the console written to a file. Plain:
// today's reader and sweep, each course checked against every cloud.
void denseWire(benchmark::State& state, const WorldState& world, steering::CollisionMode collisions) {
  wireToWire(state, blockOf(world), Form{false, steering::SweepMode::Pruned, collisions, true});
}
void BM_WireToWireDenseCrowd(benchmark::State& state) {
  denseWire(state, denseCrowd(static_cast<int>(state.range(0))), steering::CollisionMode::Indexed);
}
void BM_WireToWireDenseCrowdPlain(benchmark::State& state) {
  denseWire(state, denseCrowd(static_cast<int>(state.range(0))), steering::CollisionMode::Scan);
}
void BM_WireToWireOverlapped(benchmark::State& state) {
  denseWire(state, overlappedWorld(static_cast<int>(state.range(0))), steering::CollisionMode::Indexed);
}
void BM_WireToWireOverlappedPlain(benchmark::State& state) {
  denseWire(state, overlappedWorld(static_cast<int>(state.range(0))), steering::CollisionMode::Scan);
}

// Reading 10,000 cloud lines: the fast reader, and "%f %f %f %f %f" itself.
void readLines(benchmark::State& state, bool scan) {
  WorldState world = typicalWorld(10000);
  std::vector<std::string> lines;
  char text[160];
  for (const Cloud& c : world.clouds) {
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g %.9g", double{c.x}, double{c.y}, double{c.vx}, double{c.vy},
                  double{c.mass});
    lines.emplace_back(text);
  }
  for (auto _ : state) {
    for (const std::string& line : lines) {
      Cloud cloud;
      if (scan) {
        std::sscanf(line.c_str(), "%f %f %f %f %f", &cloud.x, &cloud.y, &cloud.vx, &cloud.vy, &cloud.mass);
      } else {
        cloud = readCloud(line.c_str());
      }
      benchmark::DoNotOptimize(cloud);
    }
  }
}
void BM_ReadCloudLines(benchmark::State& state) { readLines(state, false); }
void BM_ScanCloudLines(benchmark::State& state) { readLines(state, true); }

BENCHMARK(BM_WireToWire)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireLateTarget)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWirePlain)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireDenseCrowd)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
// The plain form at 100,000 clouds would take half an hour or more: it stops at 10,000.
BENCHMARK(BM_WireToWireDenseCrowdPlain)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireOverlapped)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireOverlappedPlain)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCloudLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCloudLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
