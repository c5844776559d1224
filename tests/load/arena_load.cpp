// Load for a running arena: well-behaved clients asking GET_STATE as fast as they can,
// plus clients that send garbage and clients that never read. Prints its findings as JSON.
// The well-behaved and the tiny-wind clients stop when the time is up; the garbage senders
// and the silent flooders go on until the arena cuts them off (kPatience only bounds a hang),
// so that how many were cut off does not depend on how fast the machine is.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arena/sim/rules.h"
#include "game/protocol_words.h"
#include "game/refusals.h"
#include "tests/support/line_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPatience{60};

struct Findings {
  std::atomic<long> requests{0}, replies{0}, malformed{0}, goodDisconnects{0};
  std::atomic<long> backwards{0};  ///< blocks older than the one the same client had before
  std::atomic<int> garbageDropped{0}, silentDropped{0};
  std::atomic<long> tinyWinds{0};
  std::atomic<int> named{0};            ///< well-behaved clients that have joined
  std::atomic<int> tinyNamed{0};        ///< tiny-wind clients that have joined
  std::atomic<int> tinyRefusedFull{0};  ///< tiny-wind clients refused "world full"
  std::mutex mutex;
  double maxLagMs = 0;
  double firstMass = -1, lastMass = -1;
};

struct Block {
  long long frame = -1;
  double mass = 0;
  long clouds = 0;
  bool wellFormed = false;
};

Block readBlock(const std::vector<std::string>& lines) {
  Block block;
  const std::string begin = std::string(game::kBeginState) + " ";
  if (lines.size() < 2 || lines.front().rfind(begin, 0) != 0 || lines.back() != game::kEndState) return block;
  block.frame = std::atoll(lines.front().c_str() + begin.size());
  const std::string storm = std::string(game::kThunderstorm) + " ", rain = std::string(game::kRainCloud) + " ";
  for (const std::string& line : lines) {
    if (line.rfind(storm, 0) != 0 && line.rfind(rain, 0) != 0) continue;
    float x, y, vx, vy, mass;
    if (std::sscanf(line.c_str() + line.find(' '), "%f %f %f %f %f", &x, &y, &vx, &vy, &mass) == 5) block.mass += mass;
    ++block.clouds;
  }
  block.wellFormed = true;
  return block;
}

void wellBehaved(std::uint16_t port, int index, Clock::time_point start, long long startFrame, Clock::time_point end,
                 Findings& f) {
  test_support::TestClient client(port);
  if (client.ask(std::string(game::kNameCommand) + " load-" + std::to_string(index)) != "OK") {
    ++f.goodDisconnects;
    return;
  }
  ++f.named;
  long long previousFrame = -1;
  while (Clock::now() < end) {
    ++f.requests;
    const std::vector<std::string> lines = client.state();
    const Block block = readBlock(lines);
    if (lines.empty()) {
      ++f.goodDisconnects;
      return;
    }
    ++f.replies;
    if (!block.wellFormed) {
      ++f.malformed;
      continue;
    }
    if (block.frame < previousFrame) ++f.backwards;
    previousFrame = block.frame;
    const double elapsedSteps = std::chrono::duration<double>(Clock::now() - start).count() / arena::kStepSeconds;
    const double lagMs = (elapsedSteps - static_cast<double>(block.frame - startFrame)) * arena::kStepSeconds * 1000;
    std::lock_guard<std::mutex> lock(f.mutex);
    f.maxLagMs = std::max(f.maxLagMs, lagMs);  // how old the newest frame looked when it arrived
    if (index == 0) f.lastMass = block.mass;
  }
}

// Sends lines of junk and reads the error replies, until the arena hangs up on it.
void garbage(std::uint16_t port, int index, Clock::time_point end, Findings& f) {
  test_support::TestClient client(port);
  std::string junk = "\x01\x02 garbage " + std::to_string(index) + " \xff\n";
  while (Clock::now() < end + kPatience) {
    client.send(junk);
    if (!client.line()) {
      ++f.garbageDropped;
      return;
    }
  }
}

// Blows the smallest winds the arena takes, one each step, reading every reply:
// each accepted wind makes a rain cloud, so the world's cloud cap is what stops it. It goes
// on past the end until the cap has refused one of the tiny clients "world full", however
// long the machine takes to get there (rain merging into storms makes room again, so the
// cap need not stop both).
void tiny(std::uint16_t port, int index, int wellBehaved, Clock::time_point end, Findings& f) {
  // Only once the well-behaved have joined: their storms must not find the world full.
  while (f.named < wellBehaved && Clock::now() < end + kPatience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  test_support::TestClient client(port);
  if (client.ask(std::string(game::kNameCommand) + " tiny-" + std::to_string(index)) != "OK") return;
  ++f.tinyNamed;
  const std::string full = std::string(game::kErrorReply) + game::refusalText(game::Refusal::WorldFull);
  long long frame = -1;
  while (Clock::now() < end + kPatience && (Clock::now() < end || f.tinyRefusedFull == 0)) {
    // One wind a step: a second in the same step is refused, and refusals in a row, however
    // quick, get a client cut off (as they would a player who only ever blows out of turn).
    const std::vector<std::string> lines = client.state();
    if (lines.empty()) return;  // cut off
    const Block block = readBlock(lines);
    if (!block.wellFormed || block.frame == frame) continue;
    frame = block.frame;
    const std::string reply = client.ask(std::string(game::kWindCommand) + " 0.01 0");
    if (reply == "OK") ++f.tinyWinds;
    if (reply == full) {
      ++f.tinyRefusedFull;
      return;
    }
    if (reply == "<closed>") return;
  }
}

// Floods GET_STATE and never reads a reply.
void silent(std::uint16_t port, Clock::time_point end, Findings& f) {
  test_support::TestClient client(port);
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += std::string(game::kGetStateCommand) + "\n";
  while (Clock::now() < end + kPatience) {
    if (!client.sendAll(flood)) {
      ++f.silentDropped;
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: arena_load PORT SECONDS CLIENTS GARBAGE SILENT [TINY]\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const double seconds = std::atof(argv[2]);
  const int clients = std::atoi(argv[3]), garbageClients = std::atoi(argv[4]), silentClients = std::atoi(argv[5]);

  Findings f;
  test_support::TestClient probe(port);
  const Clock::time_point start = Clock::now();
  const Block first = readBlock(probe.state());
  f.firstMass = first.mass;
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::vector<std::thread> timed, abusers;
  for (int i = 0; i < clients; ++i) timed.emplace_back(wellBehaved, port, i, start, first.frame, end, std::ref(f));
  for (int i = 0; i < garbageClients; ++i) abusers.emplace_back(garbage, port, i, end, std::ref(f));
  for (int i = 0; i < silentClients; ++i) abusers.emplace_back(silent, port, end, std::ref(f));
  const int tinyClients = argc == 7 ? std::atoi(argv[6]) : 0;
  for (int i = 0; i < tinyClients; ++i) timed.emplace_back(tiny, port, i, clients, end, std::ref(f));
  for (std::thread& t : timed) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const Block last = readBlock(test_support::TestClient(port).state());  // the probe may have idled out
  for (std::thread& t : abusers) t.join();

  std::printf(
      "{\"seconds\": %.2f, \"requests\": %ld, \"replies\": %ld, \"replies_per_second\": %.0f, \"malformed\": %ld, "
      "\"good_disconnects\": %ld, \"backwards\": %ld, \"garbage_dropped\": %d, \"silent_dropped\": %d, "
      "\"step_lag_ms\": %.1f, "
      "\"max_reply_staleness_ms\": %.1f, \"first_mass\": %.6f, \"last_mass\": %.6f, \"frames\": %lld, "
      "\"first_clouds\": %ld, \"last_clouds\": %ld, \"tiny_winds\": %ld, \"tiny_named\": %d, "
      "\"tiny_refused_full\": %d}\n",
      elapsed, f.requests.load(), f.replies.load(), static_cast<double>(f.replies.load()) / elapsed, f.malformed.load(),
      f.goodDisconnects.load(), f.backwards.load(), f.garbageDropped.load(), f.silentDropped.load(),
      (elapsed / arena::kStepSeconds - static_cast<double>(last.frame - first.frame)) * arena::kStepSeconds * 1000,
      f.maxLagMs, f.firstMass, last.mass, last.frame - first.frame, first.clouds, last.clouds, f.tinyWinds.load(),
      f.tinyNamed.load(), f.tinyRefusedFull.load());
  return 0;
}
