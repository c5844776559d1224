/*
 * Drives the player's connection over loopback sockets against a scripted server, checking line
 * framing, console messages and what happens when connecting or sending fails. The server hangs up
 * once its script returns, so a read past the last line raises an error. Where a test has both
 * ends, the server is declared first, so the player is destroyed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/protocol_words.h"
#include "link/server_connection.h"
#include "tests/support/connected_player.h"
#include "tests/support/fake_server.h"
#include "tests/support/socket_lines.h"

namespace {

using namespace test_support;
using namespace server_link;

struct FramingCase {
  const char* name;
  std::string bytes;  // what the server sends, then it closes
  std::size_t capacity;
  std::vector<std::string> lines;  // what successive reads return before "closed"
};

// A line feed or a full buffer ends a line, and carriage returns are dropped uncounted. With
// capacity 4, "abcd" fills the buffer before its line feed is read, so the next read returns an
// empty line and the one after it "ef".
TEST(LineTransport, FramesLinesByteForByte) {
  const std::vector<FramingCase> cases = {
      {"carriage return before the line feed",
       "RAINCLOUD 1 2 3 4 5\r\n",
       game::kStateLineCapacity,
       {"RAINCLOUD 1 2 3 4 5"}},
      {"carriage returns anywhere", "\rA\rB\r\r C\r\n", game::kStateLineCapacity, {"AB C"}},
      {"carriage returns do not count towards capacity", "ab\r\r\rcd\n", 4, {"abcd", ""}},
      {"empty line", "\nX\n", game::kStateLineCapacity, {"", "X"}},
      {"exactly capacity, then the left-over line feed", "abcd\nef\n", 4, {"abcd", "", "ef"}},
      {"longer line continues on the next read", "abcdefghij\n", 4, {"abcd", "efgh", "ij"}},
      {"zero byte is stored like any other", std::string("a\0b\n", 4), game::kStateLineCapacity, {std::string("a\0b", 3)}},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server([&](ServerSide& side) { side.send(c.bytes); });
    ConnectedPlayer player(server.port());
    // A disabled connection reads as empty lines instead of throwing, so going on without this
    // check would give misleading failures.
    ASSERT_TRUE(isEnabled(player.connection));
    for (const std::string& expected : c.lines) EXPECT_EQ(player.line(c.capacity), expected);
    EXPECT_THROW(player.line(c.capacity), ConnectionLost);
  }
}

TEST(LineTransport, LengthAndTerminator) {
  FakeServer server([](ServerSide& side) { side.send("RAINCLOUD 1 2 3 4 5\r\n"); });
  ConnectedPlayer player(server.port());
  char buffer[32];
  // Capacity leaves out the terminating zero, so 31 needs 32 bytes. With this fill, the zero after
  // the 19 characters can only come from readLine.
  std::fill(std::begin(buffer), std::end(buffer), '#');
  EXPECT_EQ(readLine(player.connection, buffer, 31), 19u);
  EXPECT_STREQ(buffer, "RAINCLOUD 1 2 3 4 5");
}

// The nine bytes that did arrive are not returned as a line, because no line feed ended them.
TEST(LineTransport, PeerClosingMidLineRaisesClosed) {
  FakeServer server([](ServerSide& side) { side.send("BEGIN_STA"); });
  ConnectedPlayer player(server.port());
  try {
    player.line(game::kStateLineCapacity);
    FAIL() << "no error raised";
  } catch (const ConnectionLost& lost) {
    EXPECT_STREQ(lost.what(), "closed");
  }
}

TEST(LineTransport, ConnectPrintsProgress) {
  FakeServer server([](ServerSide&) {});
  ConnectedPlayer player(server.port());
  EXPECT_TRUE(isEnabled(player.connection));
  EXPECT_EQ(player.console.str(), "socket up and running\n");
}

TEST(LineTransport, RefusedConnectionIsReportedAndDisabled) {
  const std::string port = std::to_string(freeLoopbackPort());
  std::ostringstream console;
  ServerConnection connection(console);
  connectToServer(connection, "127.0.0.1", port.c_str());
  EXPECT_FALSE(isEnabled(connection));
  EXPECT_EQ(console.str(), "could not connect socket: " + std::to_string(ECONNREFUSED) + "\n");
}

TEST(LineTransport, UnresolvableHostIsReported) {
  std::ostringstream console;
  ServerConnection connection(console);
  connectToServer(connection, "no such host.invalid", "1986");
  EXPECT_FALSE(isEnabled(connection));
  // Only the start is compared, since what follows depends on the platform's resolver.
  EXPECT_EQ(console.str().rfind("getaddrinfo failed: ", 0), 0u) << console.str();
}

// The first failed send prints one message and disables the connection. Later sends are then
// silent, and a read returns an empty line without throwing.
TEST(LineTransport, FailedSendDisablesForGood) {
  std::string received;
  std::string out;
  // Starts at a value readLine must replace, as does the buffer, so the 0 and the empty string
  // checked below cannot be left over.
  std::size_t length = 99;
  char buffer[8] = "junk";
  {
    // The script reads until the player closes. Leaving this block destroys the player and then
    // the server, so the script has finished before received is checked.
    FakeServer server([&](ServerSide& side) {
      for (std::string line = side.readLine(); !side.playerClosed(); line = side.readLine()) {
        received += line + "\n";
      }
    });
    ConnectedPlayer player(server.port());
    sendCommand(player.connection, "FIRST\n", 6);
    player.refuseFurtherSends();
    // Clears the connect message, so that out holds only what the sends print.
    player.console.str("");
    sendCommand(player.connection, "SECOND\n", 7);
    sendCommand(player.connection, "THIRD\n", 6);
    length = readLine(player.connection, buffer, 7);
    out = player.console.str();
    EXPECT_FALSE(isEnabled(player.connection));
  }
  EXPECT_EQ(out, "socket send failed: " + std::to_string(EPIPE) + ", disabling socket\n");
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(received, "FIRST\n");
}

}  // namespace
