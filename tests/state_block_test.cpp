/*
 * Checks how the text of a state block becomes a WorldState, and what the exchanges around it send
 * and leave unread. The StateLine tests feed single lines to applyStateLine through worldFrom,
 * while the StateBlock test drives readStateBlock from a list of lines; neither needs a
 * connection. The Protocol tests run the same reading through a ConnectedPlayer against a
 * FakeServer, whose lambda must take and answer commands in the order the player sends them. Where
 * the lambda stores commands, they are checked after the scope has ended both player and server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "tests/support/connected_player.h"
#include "tests/support/fake_server.h"

namespace {

using namespace test_support;
using namespace server_link;
using namespace game;

// Stops at the first line applyStateLine refuses, so lines after the end of a block have no effect
// on the result.
WorldState worldFrom(const std::vector<std::string>& lines) {
  WorldState world;
  for (const std::string& line : lines) {
    if (!applyStateLine(world, line.c_str())) break;
  }
  return world;
}

TEST(StateLine, WhichLinesEndTheBlock) {
  struct Case {
    const char* line;
    bool continues;
  };
  // A line with no space ends the block whatever its word, even a known key such as BEGIN_STATE.
  // With a space, only the exact key END_STATE ends it: "END_STATEX 1" and "end_state x" are
  // passed over.
  const Case cases[] = {
      {"END_STATE", false},     {"END_STATE ", false},  {"", false},
      {"THUNDERSTORM", false},  {"BEGIN_STATE", false}, {"FOO bar", true},
      {"BEGIN_STATE 5", true},  {"end_state x", true},  {"END_STATEX 1", true},
      {" leading space", true},
  };
  for (const Case& c : cases) {
    WorldState world;
    EXPECT_EQ(applyStateLine(world, c.line), c.continues) << '"' << c.line << '"';
  }
}

TEST(StateLine, TheWorkedBlock) {
  const WorldState world =
      worldFrom({"BEGIN_STATE 5", "YOU 1", "THUNDERSTORM 0 0 0 0 50", "RAINCLOUD 10 0 0 0 20", "END_STATE"});
  EXPECT_EQ(world.stateNumber, 5);
  EXPECT_EQ(world.ownIndex, 1);
  ASSERT_EQ(world.clouds.size(), 2u);
  EXPECT_EQ(world.clouds[0].mass, 50.0f);
  EXPECT_EQ(world.clouds[1].x, 10.0f);
  EXPECT_EQ(world.clouds[1].mass, 20.0f);
  // YOU counts clouds from 0 in listed order, so 1 means the RAINCLOUD. It arrived before any
  // cloud did, so the index can be judged only once the whole block is in.
  EXPECT_TRUE(hasOwnCloud(world));
}

TEST(StateLine, CloudLinesScanLikePercentF) {
  struct Case {
    const char* line;
    Cloud expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // A field that fails ends the scan: in "1 x 3 4 5" the 3 must not slide into y, and everything
  // after x stays 0. Values too large for a float become infinities, and hex is accepted, so 0x10
  // is 16.
  const Case cases[] = {
      {"THUNDERSTORM 1.5 -2 3e2 .25 7", {1.5f, -2.0f, 300.0f, 0.25f, 7.0f}},
      {"RAINCLOUD    1\t2  3 4 5 trailing words", {1, 2, 3, 4, 5}},
      {"THUNDERSTORM 1 2", {1, 2, 0, 0, 0}},
      {"THUNDERSTORM ", {0, 0, 0, 0, 0}},
      {"THUNDERSTORM 1 x 3 4 5", {1, 0, 0, 0, 0}},
      {"THUNDERSTORM 1e39 -1e39 0x10 1 2", {inf, -inf, 16, 1, 2}},
      {"RAINCLOUD 0.1 0.2 0.3 0.4 0.5", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const WorldState world = worldFrom({c.line});
    // Must be an ASSERT: going on with an empty list would index past its end.
    ASSERT_EQ(world.clouds.size(), 1u);
    const Cloud& got = world.clouds[0];
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.vx, c.expected.vx);
    EXPECT_EQ(got.vy, c.expected.vy);
    EXPECT_EQ(got.mass, c.expected.mass);
  }
}

TEST(StateLine, NegativeZeroAndNanSurviveTheScan) {
  const WorldState world = worldFrom({"RAINCLOUD -0 nan 1 1 1"});
  ASSERT_EQ(world.clouds.size(), 1u);
  // -0 equals 0 and NaN doesn't equal even itself, so the equality checks of the table above can't
  // show either.
  EXPECT_TRUE(std::signbit(world.clouds[0].x));
  EXPECT_TRUE(std::isnan(world.clouds[0].y));
}

TEST(StateLine, IntegerLines) {
  struct Case {
    std::vector<std::string> lines;
    std::int32_t ownIndex;
    std::int32_t stateNumber;
  };
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // 4294967297 is 2^32 + 1, which would wrap to 1 and look like a valid index; it must come out as
  // the largest int32 instead. Text after the digits is ignored, and -1 is stored as it stands.
  const Case cases[] = {
      {{"YOU 3", "BEGIN_STATE 9"}, 3, 9},
      {{"YOU  +7xyz"}, 7, 0},
      {{"YOU 1", "YOU 2"}, 2, 0},        // the later line wins
      {{"YOU 4", "YOU nothing"}, 4, 0},  // no number: unchanged
      {{"YOU -1"}, -1, 0},
      {{"YOU 4294967297", "BEGIN_STATE -99999999999"}, max, min},  // saturates, never wraps
  };
  for (const Case& c : cases) {
    const WorldState world = worldFrom(c.lines);
    EXPECT_EQ(world.ownIndex, c.ownIndex) << c.lines[0];
    EXPECT_EQ(world.stateNumber, c.stateNumber) << c.lines[0];
  }
}

// Lines handed to readStateBlock one at a time, as a connection would.
struct ScriptedLines {
  std::vector<std::string> lines;
  // Index of the next line to hand out, and so also the number of lines read so far.
  std::size_t next = 0;

  // The buffer must hold capacity + 1 bytes, since the terminator goes at buffer[capacity].
  // strncpy adds none itself when the line has capacity characters or more.
  void operator()(char* buffer, std::size_t capacity) {
    // at() throws once the script runs out, so a reader that misses the end of its block fails the
    // test.
    const std::string& line = lines.at(next++);
    std::strncpy(buffer, line.c_str(), capacity);
    buffer[capacity] = '\0';
  }
};

TEST(StateBlock, CloudsBeyondTheBoundAreReadAndDropped) {
  struct Case {
    const char* name;
    std::size_t maxClouds;
    std::vector<std::string> lines;  // one block, then whatever follows it
    std::vector<float> keptMasses;
    std::uint64_t dropped;
    std::int32_t ownIndex;
    std::int32_t stateNumber;
    std::size_t linesRead;  // where the block ended
  };
  // In the first case masses 1 and 2 fill the bound, and 3 and 4 are dropped. BEGIN_STATE 6 still
  // replaces 5, and reading stops at the ninth line, so the 7 is never seen. In the third,
  // RAINCLOUDS is an unknown key and not counted as dropped, nor is the bare THUNDERSTORM that
  // ends the block.
  const Case cases[] = {
      {"YOU and BEGIN_STATE after the bound still count",
       2,
       {"BEGIN_STATE 5", "RAINCLOUD 0 0 0 0 1", "THUNDERSTORM 0 0 0 0 2", "RAINCLOUD 0 0 0 0 3", "YOU 1", "FOO bar",
        "THUNDERSTORM 0 0 0 0 4", "BEGIN_STATE 6", "END_STATE", "BEGIN_STATE 7"},
       {1, 2},
       2,
       1,
       6,
       9},
      {"exactly at the bound nothing is dropped",
       2,
       {"YOU 0", "RAINCLOUD 0 0 0 0 1", "RAINCLOUD 0 0 0 0 2", "END_STATE", "RAINCLOUD 0 0 0 0 3"},
       {1, 2},
       0,
       0,
       0,
       4},
      {"a bare cloud key past the bound still ends the block",
       1,
       {"RAINCLOUD 0 0 0 0 1", "RAINCLOUDS 0 0 0 0 9", "RAINCLOUD 0 0 0 0 2", "THUNDERSTORM", "RAINCLOUD 0 0 0 0 3",
        "END_STATE"},
       {1},
       1,
       -1,
       0,
       4},
      {"a bound of 0 keeps nothing",
       0,
       {"YOU 0", "THUNDERSTORM 0 0 0 0 1", "RAINCLOUD 0 0 0 0 2", "END_STATE"},
       {},
       2,
       0,
       0,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLines script{c.lines};
    WorldState world;
    // The script itself has to be advanced, not a copy, or next would still be 0 when it is
    // compared with linesRead below.
    EXPECT_EQ(readStateBlock(script, world, c.maxClouds), c.dropped);
    std::vector<float> masses;
    // Each cloud in a script has its own mass, so the masses show which clouds were kept and in
    // what order.
    for (const Cloud& cloud : world.clouds) masses.push_back(cloud.mass);
    EXPECT_EQ(masses, c.keptMasses);
    EXPECT_EQ(world.ownIndex, c.ownIndex);
    EXPECT_EQ(world.stateNumber, c.stateNumber);
    EXPECT_EQ(script.next, c.linesRead);
  }
}

TEST(StateLine, OwnCloudMustBeListed) {
  struct Case {
    std::vector<std::string> lines;
    bool valid;
  };
  // With one cloud listed only index 0 is valid; YOU 1 is already one past the end.
  const Case cases[] = {
      {{"RAINCLOUD 0 0 0 0 1"}, false},  // no YOU at all
      {{"YOU 0", "RAINCLOUD 0 0 0 0 1"}, true},   {{"YOU 1", "RAINCLOUD 0 0 0 0 1"}, false},
      {{"YOU -1", "RAINCLOUD 0 0 0 0 1"}, false}, {{"YOU 99999", "RAINCLOUD 0 0 0 0 1"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasOwnCloud(worldFrom(c.lines)), c.valid) << c.lines[0];
}

// The real protocol code against a server: the exact commands, and where reading stops.
TEST(Protocol, ExchangesWithAServer) {
  std::vector<std::string> commands;
  WorldState world;
  std::vector<std::string> leftOver;
  {
    FakeServer server([&](ServerSide& side) {
      commands.push_back(side.readLine());
      side.send("OK welcome\n");
      commands.push_back(side.readLine());
      // One line ends in \r\n and must read like the rest. The bare THUNDERSTORM ends the block
      // after two clouds, leaving two lines waiting on the connection.
      side.send(
          "BEGIN_STATE 5\nYOU 1\nFOO bar\nTHUNDERSTORM 0 0 0 0 50\r\n"
          "RAINCLOUD 10 0 0 0 20\nTHUNDERSTORM\nRAINCLOUD 1 1 1 1 1\nEND_STATE\n");
      commands.push_back(side.readLine());
      side.send("OK\n");
    });
    ConnectedPlayer player(server.port());
    announceName(player.connection);
    fetchWorldState(player.connection, world);
    // A bare THUNDERSTORM ended that block; what followed is read by later exchanges.
    leftOver.push_back(player.line(kStateLineCapacity));
    leftOver.push_back(player.line(kStateLineCapacity));
    sendWind(player.connection, Wind{-0.5f, 2.0f});
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"NAME zephy", "GET_STATE", "WIND -0.500000 2.000000"}));
  EXPECT_EQ(world.stateNumber, 5);
  EXPECT_EQ(world.ownIndex, 1);
  ASSERT_EQ(world.clouds.size(), 2u);
  EXPECT_EQ(world.clouds[1].mass, 20.0f);
  EXPECT_EQ(leftOver, (std::vector<std::string>{"RAINCLOUD 1 1 1 1 1", "END_STATE"}));
}

// The console tells how many clouds a block lost, and the next block is read whole and in step.
TEST(Protocol, DroppedCloudsAreToldOnTheConsole) {
  WorldState capped;
  WorldState next;
  std::string cappedConsole;
  std::string nextConsole;
  {
    FakeServer server([](ServerSide& side) {
      side.readLine();
      side.send(
          "BEGIN_STATE 7\nRAINCLOUD 0 0 0 0 1\nRAINCLOUD 0 0 0 0 2\nTHUNDERSTORM 0 0 0 0 3\n"
          "YOU 0\nRAINCLOUD 0 0 0 0 4\nTHUNDERSTORM 0 0 0 0 5\nEND_STATE\n");
      side.readLine();
      side.send(
          "BEGIN_STATE 8\nYOU 2\nRAINCLOUD 0 0 0 0 1\nRAINCLOUD 0 0 0 0 2\n"
          "THUNDERSTORM 0 0 0 0 3\nEND_STATE\n");
    });
    ConnectedPlayer player(server.port());
    player.console.str("");  // the connection's own progress lines
    fetchWorldState(player.connection, capped, 2);
    cappedConsole = player.console.str();
    player.console.str("");
    // Gets state 8 only if the first fetch read its dropped clouds through to END_STATE; a line
    // left behind would be taken as the start of this block.
    fetchWorldState(player.connection, next);
    nextConsole = player.console.str();
  }
  // Five clouds were sent and two kept, hence 3. The count covers clouds on both sides of the YOU
  // line.
  EXPECT_EQ(cappedConsole, "state 7: 3 clouds beyond the first 2 dropped\n");
  EXPECT_EQ(nextConsole, "");  // a block within the bound is read silently
  ASSERT_EQ(capped.clouds.size(), 2u);
  EXPECT_EQ(capped.clouds[1].mass, 2.0f);
  EXPECT_EQ(capped.ownIndex, 0);
  EXPECT_EQ(next.stateNumber, 8);
  EXPECT_EQ(next.ownIndex, 2);
  ASSERT_EQ(next.clouds.size(), 3u);
  EXPECT_EQ(next.clouds[2].mass, 3.0f);
}

TEST(Protocol, WindTextIsSentWholeWhateverItsLength) {
  std::string command;
  {
    FakeServer server([&](ServerSide& side) {
      command = side.readLine();
      side.send("OK\n");
    });
    ConnectedPlayer player(server.port());
    sendWind(player.connection, Wind{-3.0e38f, 1.0e-7f});
  }
  // Fixed notation writes 3.0e38 as 39 digits before the point, far longer than an ordinary wind,
  // and none may be cut off. 1.0e-7 vanishes at six decimals.
  EXPECT_EQ(command, "WIND -300000000549775575777803994281145270272.000000 0.000000");
}

TEST(Protocol, ServerClosingMidBlockRaisesClosed) {
  FakeServer server([](ServerSide& side) {
    side.readLine();
    // The last line stops without a newline, so the player is still waiting for the rest of it
    // when the script ends.
    side.send("BEGIN_STATE 1\nYOU 0\nRAINCLOUD 1 2");
  });
  ConnectedPlayer player(server.port());
  WorldState world;
  try {
    fetchWorldState(player.connection, world);
    // Reached only if the fetch returns normally, which would pass a half-read world off as a
    // whole one.
    FAIL() << "no error raised";
  } catch (const ConnectionLost& lost) {
    EXPECT_STREQ(lost.what(), "closed");
  }
}

TEST(Protocol, DisabledConnectionGivesAnEmptyWorld) {
  std::ostringstream console;
  // Given a console but no server to connect to, so each exchange below must return without
  // reading, sending or printing.
  ServerConnection disabled(console);
  WorldState world;
  fetchWorldState(disabled, world);
  announceName(disabled);
  sendWind(disabled, Wind{1, 1});
  EXPECT_TRUE(world.clouds.empty());
  EXPECT_FALSE(hasOwnCloud(world));
  EXPECT_EQ(console.str(), "");  // nothing sent, so nothing failed
}

}  // namespace
