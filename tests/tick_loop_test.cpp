#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/tick_loop.h"
#include "link/protocol.h"
#include "tests/support/connected_player.h"
#include "tests/support/fake_server.h"

namespace {

using namespace test_support;
using namespace server_link;
using namespace game;
using namespace driver;

// A clock that only moves when the loop sleeps (or when a test says so).
struct FakeClock {
  std::uint32_t now = 0;
  std::vector<std::uint32_t> sleeps;
  std::uint32_t advancePerRead = 0;

  TickClock clock() {
    return {[this] {
              const std::uint32_t reading = now;
              now += advancePerRead;
              return reading;
            },
            [this](std::uint32_t ms) {
              sleeps.push_back(ms);
              now += ms;
            }};
  }
};

TEST(Pacing, WaitsOutThePeriod) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> previous;
    std::uint32_t now;
    std::vector<std::uint32_t> sleeps;
    std::uint32_t start;
  };
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  const Case cases[] = {
      {"first tick never waits, clock at 0", std::nullopt, 0, {}, 0},
      {"first tick never waits, clock anywhere", std::nullopt, 500, {}, 500},
      {"fresh tick waits the rest", 1000, 1300, {501}, 1801},
      {"exactly one period ago", 1000, 1801, {}, 1801},
      {"a slow tick is followed at once", 1000, 3000, {}, 3000},
      {"wrapped clock measures across the wrap", max - 99, 300, {401}, 701},  // 400 ms elapsed
      {"a clock that stepped back never stalls", 5000, 4000, {}, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock fake;
    fake.now = c.now;
    EXPECT_EQ(waitForTickStart(c.previous, fake.clock()), c.start);
    EXPECT_EQ(fake.sleeps, c.sleeps);
  }
}

TEST(Pacing, SleepsAgainWhenWokenEarly) {
  // The sleep returns before its time: the clock shows only part of it passing.
  FakeClock fake;
  fake.now = 500;
  TickClock clock = fake.clock();
  clock.sleep = [&](std::uint32_t ms) {
    fake.sleeps.push_back(ms);
    fake.now += (ms + 1) / 2;
  };
  EXPECT_EQ(waitForTickStart(200, clock), 1001u);
  EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{501, 250, 125, 62, 31, 15, 7, 3, 1}));
}

// The whole loop in-process: a server that serves a few ticks and then hangs up.
TEST(TickLoop, TicksUntilTheServerCloses) {
  std::vector<std::string> commands;
  std::string console;
  FakeClock fake;
  fake.now = 12345;
  bool lost = false;
  {
    FakeServer server([&](ServerSide& side) {
      commands.push_back(side.readLine());
      side.send("OK\n");
      // Tick 1: no YOU line. Tick 2: YOU outside the list. Tick 3: a lone cloud to steer.
      const char* blocks[] = {
          "BEGIN_STATE 1\nRAINCLOUD 0 0 0 0 10\nEND_STATE\n",
          "BEGIN_STATE 2\nYOU 7\nRAINCLOUD 0 0 0 0 10\nEND_STATE\n",
          "BEGIN_STATE 3\nYOU 0\nTHUNDERSTORM 0 0 0 0 100\nRAINCLOUD 30 0 0 0 40\nEND_STATE\n",
      };
      for (const char* block : blocks) {
        commands.push_back(side.readLine());
        side.send(block);
      }
      commands.push_back(side.readLine());
      side.send("OK\n");
      commands.push_back(side.readLine());
    });
    ConnectedPlayer player(server.port());
    try {
      playGame(player.connection, fake.clock());
    } catch (const ConnectionLost& error) {
      lost = std::string(error.what()) == "closed";
    }
    console = player.console.str();
  }
  EXPECT_TRUE(lost);
  EXPECT_EQ(commands, (std::vector<std::string>{"NAME zephy", "GET_STATE", "GET_STATE", "GET_STATE",
                                                "WIND 35.294113 0.000000", "GET_STATE"}));
  // One console for all the player says: the connection, the driver and the steering.
  EXPECT_EQ(console,
            "socket up and running\n"
            "no own cloud in state 1, not steering\n"
            "no own cloud in state 2, not steering\n"
            "35.2941 0 35.2941\n");
  EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{801, 801, 801}));
}

}  // namespace
