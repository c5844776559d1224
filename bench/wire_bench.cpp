// Wire to wire: from the GET_STATE line leaving zephy to its WIND line arriving at a local
// server thread that answers with a prepared block, through the real connection, protocol
// and steering code. Timed at the server, one tick per iteration. Beside zephy, its floor:
// the same block read by a bare memchr-and-from_chars reader (bench/bare_reading.h).
//
// `wire_bench --parse zephy|bare [clouds] [times]` only reads a prepared block from memory,
// `times` over, as zephy does or as the bare reader does: for callgrind's instructions a
// cloud line (see docs/speed.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bare_reading.h"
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
  if (!late) return blockOf(typicalWorldWithTarget(clouds));
  WorldState world = unreachableWorld(clouds);
  const Cloud& own = world.clouds[0];
  // Wind 2·distance/t for our mass of 100: a distance of 1,000 wants t near 97 for a
  // wind under the 20.6 that a target of mass 22.7 allows.
  world.clouds[1] = Cloud{own.x + 1000, own.y, own.vx, own.vy, 22.7f};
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

// Times tick(connection), one per iteration, at the server: from the block sent to the
// WIND line that answers it.
void timedAtServer(benchmark::State& state, const std::string& block,
                   const std::function<void(ServerConnection&)>& tick) {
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
  for (auto _ : state) {
    lastSeconds = -1;
    tick(player.connection);
    if (lastSeconds < 0) {
      state.SkipWithError("no WIND arrived");
      break;
    }
    state.SetIterationTime(lastSeconds);
  }
  closeConnection(player.connection);
  state.counters["block_bytes"] = static_cast<double>(block.size());
}

void wireToWire(benchmark::State& state, const std::string& block, const Form& form) {
  // A console written to a file, line by line as the player flushes it.
  const auto consolePath = std::filesystem::temp_directory_path() / "zephy_wire_bench_console.txt";
  std::ofstream file;
  if (form.consoleToFile) file.open(consolePath, std::ios::trunc);
  Refusals refusals;
  ServerConnection* connection = nullptr;
  steering::SteeringIo io{form.consoleToFile ? static_cast<std::ostream&>(file) : steering::silentConsole(),
                          [&](const Wind& wind) { sendWind(*connection, wind); }, &refusals};
  std::size_t worldBytes = 0;
  timedAtServer(state, block, [&](ServerConnection& tickConnection) {
    connection = &tickConnection;
    refusals.courses = 0;
    WorldState world;
    if (form.byteAtATime) {
      fetchPlainly(tickConnection, world);
    } else {
      fetchWorldState(tickConnection, world);
    }
    steering::chooseWind(world, io, form.sweep, form.collisions);
    worldBytes = world.clouds.capacity() * sizeof(Cloud);
  });
  if (form.consoleToFile) {
    file.close();
    std::filesystem::remove(consolePath);
  }
  state.counters["world_bytes"] = static_cast<double>(worldBytes);
  if (refusals.courses > 0) state.counters["die_lines"] = static_cast<double>(refusals.courses);
}

void wireToWire(benchmark::State& state, bool plain, bool late = false) {
  const std::string block = preparedBlock(static_cast<int>(state.range(0)), late);
  wireToWire(state, block, plain ? Form{true, steering::SweepMode::Exhaustive, steering::CollisionMode::Scan} : Form{});
}

void BM_WireToWire(benchmark::State& state) { wireToWire(state, false); }

// zephy reading the block and answering with a wind of its own choosing: no steering.
void BM_WireReadingOnly(benchmark::State& state) {
  timedAtServer(state, preparedBlock(static_cast<int>(state.range(0))), [](ServerConnection& connection) {
    WorldState world;
    fetchWorldState(connection, world);
    benchmark::DoNotOptimize(world.clouds.data());
    sendWind(connection, Wind{});
  });
}

// The floor: the bare reader on the same socket, the same wind line, its reply read.
void BM_WireFloor(benchmark::State& state) {
  BareReader bare;
  timedAtServer(state, preparedBlock(static_cast<int>(state.range(0))), [&](ServerConnection& connection) {
    const auto receive = [&](char* data, std::size_t size) {
      return platform::receiveBytes(connection.socket, data, size);
    };
    const std::string getState = std::string(kGetStateCommand) + "\n";
    sendCommand(connection, getState.c_str(), getState.size());
    WorldState world;
    bare.readBlock(receive, world);
    benchmark::DoNotOptimize(world.clouds.data());
    char wind[128];
    const int length = formatWindCommand(wind, sizeof wind, 0, 0);
    sendCommand(connection, wind, static_cast<std::size_t>(length));
    bare.nextLine(receive);
  });
}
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

// Side by side at each size: zephy, zephy's reading alone, the floor.
BENCHMARK(BM_WireToWire)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireReadingOnly)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireFloor)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWire)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireReadingOnly)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireFloor)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWire)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireReadingOnly)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireFloor)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireLateTarget)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWirePlain)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireDenseCrowd)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
// The plain form at 100,000 clouds would take half an hour or more: it stops at 10,000.
BENCHMARK(BM_WireToWireDenseCrowdPlain)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireOverlapped)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireToWireOverlappedPlain)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCloudLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCloudLines)->Unit(benchmark::kMillisecond);

// A prepared block handed over from memory, up to size bytes a receive call, as a socket
// with the whole block waiting would.
struct BlockSource {
  const std::string* block;
  std::size_t at = 0;
  long operator()(char* data, std::size_t size) {
    const std::size_t n = std::min(size, block->size() - at);
    std::memcpy(data, block->data() + at, n);
    at += n;
    return static_cast<long>(n);
  }
};

// One block read as fetchWorldState reads it, and as the bare reader does: kept out of line
// so that callgrind counts each apart.
[[gnu::noinline]] std::size_t readAsZephy(const std::string& block) {
  LineReader reader;
  BlockSource source{&block};
  WorldState world;
  readStateBlock([&](char* buffer, std::size_t capacity) { return reader.readLineInPlace(source, buffer, capacity); },
                 world);
  return world.clouds.size();
}

[[gnu::noinline]] std::size_t readBare(const std::string& block) {
  BareReader reader;
  BlockSource source{&block};
  WorldState world;
  reader.readBlock(source, world);
  return world.clouds.size();
}

int parseOnly(int argc, char** argv) {
  const std::string_view how = argc > 2 ? argv[2] : "";
  if (how != "zephy" && how != "bare") {
    std::fprintf(stderr, "usage: wire_bench --parse zephy|bare [clouds] [times]\n");
    return 2;
  }
  const int clouds = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int times = argc > 4 ? std::atoi(argv[4]) : 10;
  const std::string block = preparedBlock(std::max(clouds, 2));
  std::size_t read = 0;
  for (int i = 0; i < times; ++i) read += how == "zephy" ? readAsZephy(block) : readBare(block);
  std::printf("%zu cloud lines read by %s (%d blocks of %zu bytes)\n", read, argv[2], times, block.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--parse") return parseOnly(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
