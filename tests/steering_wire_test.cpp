// The steering's winds as the server receives them, through the real protocol code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "tests/support/connected_player.h"
#include "tests/support/fake_server.h"
#include "tests/support/steering_fixture.h"

namespace {

using namespace test_support;
using namespace server_link;
using namespace game;

// Runs one steering step over a connection; returns every command the server received.
std::vector<std::string> windsOnTheWire(const WorldState& world, std::string& console) {
  std::vector<std::string> received;
  {
    FakeServer server([&](ServerSide& side) {
      for (std::string line = side.readLine(); !side.playerClosed(); line = side.readLine()) {
        received.push_back(line);
        side.send("OK\n");
      }
    });
    ConnectedPlayer player(server.port());
    std::ostringstream out;
    steering::SteeringIo io{out, [&](const Wind& wind) { sendWind(player.connection, wind); }};
    steering::chooseWind(world, io);
    console = out.str();
  }
  return received;
}

TEST(SteeringOnTheWire, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<Cloud> clouds;
    const char* console;
    std::vector<std::string> received;
  };
  const std::vector<Case> cases = {
      {"chase", {{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}}, "35.2941 0 35.2941\n", {"WIND 35.294113 0.000000"}},
      {"refuse, then chase",
       {{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}, {100, 0, 34, 0, 200}},
       "DIE in T minus 58.6176\n33.3333 0 33.3333\n",
       {"WIND 33.333328 0.000000"}},
      {"evade", {{0, 0, 0, 0, 30}, {12, 16, -0.6f, -0.8f, 50}}, "8 -6 10\n", {"WIND 8.000000 -6.000000"}},
      {"evade with a negative zero", {{0, 0, 0, 0, 30}, {0, 20, 0, -1, 50}}, "10 -0 10\n", {"WIND 10.000000 -0.000000"}},
      {"too weak to send", {{0, 0, 0, 0, 3}, {1, 1, 1, 0, 9}}, "0.707107 -0.707107 1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string console;
    EXPECT_EQ(windsOnTheWire(makeWorld(c.clouds), console), c.received);
    EXPECT_EQ(console, c.console);
  }
}

}  // namespace
