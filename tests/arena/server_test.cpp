#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arena/protocol/conversation.h"
#include "game/protocol_words.h"
#include "tests/support/running_arena.h"

namespace arena {
namespace {

using test_support::RunningArena;
using test_support::TestClient;

GameSettings smallGame() {
  GameSettings settings;
  settings.seed = 5;
  settings.rainClouds = 10;
  settings.durationSeconds = 1000;
  return settings;
}

ServerOptions lockstep() {
  ServerOptions options;
  options.lockstep = true;
  return options;
}

int youIndex(const std::vector<std::string>& block) {
  for (const std::string& line : block) {
    if (line.rfind("YOU ", 0) == 0) return std::stoi(line.substr(4));
  }
  return -1;
}

TEST(ArenaServer, NameStateAndWind) {
  RunningArena arena(smallGame(), lockstep());
  TestClient spectator(arena.port());
  const auto before = spectator.state();
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before.front(), "BEGIN_STATE 0");
  EXPECT_EQ(youIndex(before), -1);  // no NAME: no YOU

  TestClient player(arena.port());
  EXPECT_EQ(player.ask("NAME tester"), "OK");
  EXPECT_EQ(player.ask("NAME again"), "ERROR already named");
  const auto block = player.state();
  const int you = youIndex(block);
  ASSERT_GE(you, 0);
  // BEGIN_STATE, YOU, then the clouds in listing order: ours is a thunderstorm of the start mass.
  EXPECT_EQ(block[static_cast<std::size_t>(you) + 2].rfind("THUNDERSTORM ", 0), 0u);
  EXPECT_NE(block[static_cast<std::size_t>(you) + 2].find(" 50"), std::string::npos);
  EXPECT_EQ(block.size(), before.size() + 2);  // one cloud more, and the YOU line

  EXPECT_EQ(player.ask("WIND 3 4"), "OK");
  EXPECT_EQ(player.ask("WIND 30 0"), "ERROR wind too strong");
  EXPECT_EQ(player.ask("WIND 0 0"), "ERROR wind is zero");
  EXPECT_EQ(player.ask("WIND nan 0"), "ERROR wind not finite");
  EXPECT_EQ(player.ask("WIND 1"), "ERROR malformed wind");
  EXPECT_EQ(spectator.ask("WIND 1 1"), "ERROR NAME first");
  EXPECT_EQ(player.ask("NAME bad name"), "ERROR bad name");
  EXPECT_EQ(spectator.ask("NAME bad name"), "ERROR bad name");
  EXPECT_EQ(spectator.ask("HELLO"), "ERROR unknown command");
  // Still connected and served after all that.
  EXPECT_EQ(player.state().back(), "END_STATE");
}

// A listening socket on an ephemeral loopback port, as a player program's own network has one.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
Listener listenOnLoopback() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  return {acceptor.release(), port};
}

TEST(ArenaServer, EntrantsAreSeatedInTheirOrderWhateverOrderTheyConnectIn) {
  RunningArena arena(smallGame(), lockstep());
  const Listener first = listenOnLoopback(), second = listenOnLoopback();
  arena.inLoop([&](Game&, Server& server) {
    server.addEntrance(0, first.fd);
    server.addEntrance(1, second.fd);
    return 0;
  });
  TestClient late(second.port), early(first.port);
  late.send("NAME second\n");  // arrives first, and waits unread until its entrant is let in
  early.send("NAME first\n");
  const auto admit = [&arena](int entrant) {
    arena.inLoop([entrant](Game&, Server& server) {
      server.admit(entrant);
      return 0;
    });
  };
  const int before = arena.inLoop([](Game& game, Server&) { return static_cast<int>(game.players().size()); });
  admit(0);
  EXPECT_EQ(early.line(), "OK");
  admit(1);
  EXPECT_EQ(late.line(), "OK");
  const auto seats = arena.inLoop([](Game&, Server& server) { return std::pair(server.seatOf(0), server.seatOf(1)); });
  ASSERT_TRUE(seats.first && seats.second);
  EXPECT_EQ(before, 0);
  EXPECT_LT(*seats.first, *seats.second);
  const auto names = arena.inLoop([&](Game& game, Server&) {
    return std::pair(game.players()[static_cast<std::size_t>(*seats.first)].name,
                     game.players()[static_cast<std::size_t>(*seats.second)].name);
  });
  EXPECT_EQ(names, std::pair(std::string("first"), std::string("second")));

  // One seat per entrant: a NAME on another of its connections is refused, and nobody new joins.
  TestClient again(first.port);
  EXPECT_EQ(again.ask("NAME first-again"), "ERROR program already joined");
  EXPECT_EQ(again.state().front(), "BEGIN_STATE 0");  // it may still look
  EXPECT_EQ(arena.inLoop([](Game& game, Server&) { return game.players().size(); }), 2u);

  // The entrants are the programs the game is played for; a player of the open port is not.
  TestClient visitor(arena.port());
  EXPECT_EQ(visitor.ask("NAME visitor"), "OK");
  const auto contestants = arena.inLoop([](Game& game, Server&) {
    std::vector<bool> marks;
    for (const Player& p : game.players()) marks.push_back(p.contestant);
    return marks;
  });
  EXPECT_EQ(contestants, std::vector<bool>({true, true, false}));
}

TEST(ArenaServer, AShutEntranceLetsNoOneIn) {
  RunningArena arena(smallGame(), lockstep());
  const Listener own = listenOnLoopback();
  arena.inLoop([&](Game&, Server& server) {
    server.addEntrance(0, own.fd);
    return 0;
  });
  TestClient waiting(own.port);
  waiting.send("NAME too-late\n");
  // Whatever had connected is taken in before the entrance is shut, and closed unseated.
  const auto after = arena.inLoop([](Game&, Server& server) {
    server.takeWaitingConnections(0);
    const int taken = server.connectionsOf(0);
    server.shut(0);
    return std::pair(taken, server.seatOf(0).has_value());
  });
  EXPECT_EQ(after, std::pair(1, false));
  EXPECT_EQ(waiting.line(), std::nullopt);  // closed without a seat
  EXPECT_EQ(arena.inLoop([](Game& game, Server&) { return game.players().size(); }), 0u);
}

TEST(ArenaServer, AnEntrantHoldsABoundedNumberOfConnections) {
  ServerOptions options = lockstep();
  options.connectionsPerEntrant = 2;
  RunningArena arena(smallGame(), options);
  const Listener own = listenOnLoopback();
  arena.inLoop([&](Game&, Server& server) {
    server.addEntrance(0, own.fd);
    server.admit(0);
    return 0;
  });
  TestClient first(own.port), second(own.port);
  EXPECT_EQ(first.ask("NAME held"), "OK");
  EXPECT_EQ(second.state().front(), "BEGIN_STATE 0");
  TestClient third(own.port);
  EXPECT_EQ(third.line().value_or("<closed>"), "ERROR too many connections");
  EXPECT_FALSE(third.line().has_value());
  // The seat and the connections it has are untouched.
  EXPECT_EQ(first.state().front(), "BEGIN_STATE 0");
  EXPECT_EQ(arena.inLoop([](Game&, Server& server) { return server.connectionsOf(0); }), 2);
}

TEST(ArenaServer, ManyPlayersAtOnce) {
  RunningArena arena(smallGame(), lockstep());
  std::vector<std::unique_ptr<TestClient>> players;
  for (int i = 0; i < 24; ++i) {
    players.push_back(std::make_unique<TestClient>(arena.port()));
    ASSERT_EQ(players.back()->ask("NAME p" + std::to_string(i)), "OK");
  }
  std::set<int> indices;
  for (auto& p : players) indices.insert(youIndex(p->state()));
  EXPECT_EQ(indices.size(), players.size());
  EXPECT_EQ(indices.count(-1), 0u);
}

TEST(ArenaServer, LongLinesAreRefusedHarmlessly) {
  RunningArena arena(smallGame(), lockstep());
  TestClient client(arena.port());
  EXPECT_EQ(client.ask(std::string(game::kMaxCommandLength, 'x')), "ERROR unknown command");  // the longest line allowed
  EXPECT_EQ(client.ask(std::string(game::kMaxCommandLength + 1, 'x')), "ERROR line too long");
  EXPECT_EQ(client.ask("NAME " + std::string(100000, 'y')), "ERROR line too long");  // answered once
  EXPECT_EQ(client.ask("NAME fine"), "OK");
  EXPECT_GE(youIndex(client.state()), 0);
}

TEST(ArenaServer, AClientThatDoesNotReadIsCutOffWithoutHoldingUpOthers) {
  GameSettings settings = smallGame();
  settings.rainClouds = 1500;  // blocks of about 100 KB
  ServerOptions options = lockstep();
  options.outputLimit = std::size_t{256} * 1024;
  RunningArena arena(settings, options);
  TestClient flooder(arena.port());
  TestClient polite(arena.port());
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += "GET_STATE\n";
  flooder.send(flood);  // and never reads
  for (int i = 0; i < 5; ++i) EXPECT_EQ(polite.state().back(), "END_STATE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (arena.inLoop([](Game&, Server& s) { return s.connectionCount(); }) > 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(arena.inLoop([](Game&, Server& s) { return s.connectionCount(); }), 1u);
  EXPECT_EQ(polite.state().back(), "END_STATE");
}

TEST(ArenaServer, GarbageGetsErrorsAndTheConnectionStays) {
  RunningArena arena(smallGame(), lockstep());
  TestClient client(arena.port());
  const std::string garbage[] = {"\x01\x02\x03", "WIND", "WIND x y", "GET_STATE GET_STATE", "NAME \x7f", "\xff\xfe"};
  for (const std::string& line : garbage) EXPECT_EQ(client.ask(line).rfind("ERROR ", 0), 0u) << line;
  EXPECT_EQ(client.ask("NAME survivor"), "OK");
}

TEST(ArenaServer, NothingButGarbageIsCutOff) {
  RunningArena arena(smallGame(), lockstep());
  TestClient client(arena.port());
  std::string garbage;
  for (int i = 0; i < 100; ++i) garbage += (i % 2 ? "FOO\n" : std::string(2000, 'z') + "\n");
  client.send(garbage);
  int errors = 0;
  std::string last;
  while (auto line = client.line()) {
    ++errors;
    last = *line;
  }
  EXPECT_EQ(errors, Conversation::kMaxRefusalsInARow);
  EXPECT_EQ(last, "ERROR too many errors");
}

TEST(ArenaServer, APlayerLeavingMidCommandLeavesItsCloudBehind) {
  RunningArena arena(smallGame(), lockstep());
  TestClient other(arena.port());
  EXPECT_EQ(other.ask("NAME other"), "OK");
  {
    TestClient quitter(arena.port());
    EXPECT_EQ(quitter.ask("NAME quitter"), "OK");
    quitter.send("GET_STA");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool left = false;
  while (!left && std::chrono::steady_clock::now() < deadline) {
    left = arena.inLoop([](Game& g, Server&) { return !g.players()[1].connected; });
    if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(left);
  const int storms = arena.inLoop([](Game& g, Server&) {
    int count = 0;
    for (const ArenaCloud& c : g.world().clouds()) count += c.kind == CloudKind::Thunderstorm;
    return count;
  });
  EXPECT_EQ(storms, 2);
}

// Two players in lockstep: each advance waits for both, so the game is the same however
// the two interleave.
std::vector<std::string> lockstepGame(bool aliceFirst) {
  RunningArena arena(smallGame(), lockstep());
  TestClient alice(arena.port()), bob(arena.port());
  EXPECT_EQ(alice.ask("NAME alice"), "OK");
  EXPECT_EQ(bob.ask("NAME bob"), "OK");
  std::vector<std::string> last;
  for (int round = 0; round < 6; ++round) {
    TestClient& first = aliceFirst ? alice : bob;
    TestClient& second = aliceFirst ? bob : alice;
    if (round == 0) {
      first.state();
      second.state();
    }
    EXPECT_EQ(alice.ask("WIND 1 " + std::to_string(round + 1)), "OK");
    EXPECT_EQ(bob.ask("WIND -2 1"), "OK");
    first.send("GET_STATE\n");  // held until the other asks too
    last = second.state();
    std::vector<std::string> mine;
    while (auto line = first.line()) {
      mine.push_back(*line);
      if (*line == "END_STATE") break;
    }
    EXPECT_EQ(mine.front(), last.front());
    EXPECT_EQ(last.front(), "BEGIN_STATE " + std::to_string(40 * (round + 1)));
  }
  return last;
}

TEST(ArenaServer, LockstepIsReproducibleWhateverTheOrder) {
  const auto one = lockstepGame(true);
  const auto two = lockstepGame(false);
  ASSERT_FALSE(one.empty());
  // The YOU line differs (bob asked last in one game, alice in the other); the world does not.
  auto withoutYou = [](std::vector<std::string> block) {
    block.erase(block.begin() + 1);
    return block;
  };
  EXPECT_EQ(withoutYou(one), withoutYou(two));
}

// A lockstep player whose storm is taken and who stays connected is answered at once from
// then on: with nobody alive left to wait for, the rest of the game plays itself out.
TEST(ArenaServer, LockstepPlaysOnOnceTheLastLivingPlayerIsAbsorbed) {
  GameSettings cramped = smallGame();
  cramped.width = cramped.height = 70;
  cramped.rainClouds = 4;
  cramped.rainMassMin = 40;
  cramped.playerMass = 0.5;
  RunningArena arena(cramped, lockstep());
  TestClient player(arena.port());
  ASSERT_EQ(player.ask("NAME victim"), "OK");
  int asked = 0;
  while (youIndex(player.state()) >= 0) ASSERT_LT(++asked, 5000) << "heavy rain in a small box never took it";
  // The game is over: the connection closes after the block that showed the storm gone.
  player.send("GET_STATE\n");
  while (player.line()) {
  }
  arena.stopAndWait();
  EXPECT_TRUE(arena.game().over());
}

TEST(ArenaServer, TheEndOfTheGameClosesEveryConnection) {
  GameSettings settings = smallGame();
  settings.durationSeconds = 2;
  ServerOptions options;
  options.timeScale = 20;   // two game seconds in 100 ms
  options.waitPlayers = 1;  // from the moment the player joins
  RunningArena arena(settings, options);
  TestClient player(arena.port()), spectator(arena.port());
  EXPECT_EQ(player.ask("NAME p"), "OK");
  while (player.line()) {
  }
  while (spectator.line()) {
  }
  arena.stopAndWait();
  EXPECT_TRUE(arena.game().over());
}

}  // namespace
}  // namespace arena

namespace arena {
namespace {

using test_support::RunningArena;
using test_support::TestClient;

TEST(ArenaServer, ConnectionsBeyondTheCapAreToldSoAndClosed) {
  ServerOptions options;
  options.lockstep = true;
  options.maxConnections = 2;
  RunningArena arena(GameSettings{}, options);
  TestClient one(arena.port()), two(arena.port());
  EXPECT_EQ(one.ask("NAME one"), "OK");
  EXPECT_EQ(two.ask("NAME two"), "OK");
  TestClient three(arena.port());
  EXPECT_EQ(three.line().value_or("<closed>"), "ERROR server full");
  EXPECT_FALSE(three.line().has_value());
  two.close();
  // Room again once one has gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (arena.inLoop([](Game&, Server& s) { return s.connectionCount(); }) > 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TestClient four(arena.port());
  EXPECT_EQ(four.ask("NAME four"), "OK");
}

TEST(ArenaServer, AConnectionThatSendsNoLineIsClosedWhenIdle) {
  ServerOptions options;
  options.lockstep = true;
  options.idleTimeoutSeconds = 0.2;
  RunningArena arena(GameSettings{}, options);
  TestClient dripper(arena.port());
  dripper.send("GET_STA");  // never a whole line
  EXPECT_EQ(dripper.line().value_or("<closed>"), "ERROR idle too long");
  EXPECT_FALSE(dripper.line().has_value());
}

// In lockstep, a player cut off for refusals holds up nobody, even while it keeps its
// socket open and unread.
TEST(ArenaServer, LockstepGoesOnWithoutAPlayerCutOff) {
  ServerOptions options;
  options.lockstep = true;
  GameSettings settings;
  settings.durationSeconds = 1000;
  RunningArena arena(settings, options);
  TestClient alice(arena.port()), mallory(arena.port());
  EXPECT_EQ(alice.ask("NAME alice"), "OK");
  EXPECT_EQ(mallory.ask("NAME mallory"), "OK");
  std::string refusals;
  for (int i = 0; i < Conversation::kMaxRefusalsInARow; ++i) refusals += "WIND 0 0\n";
  mallory.send(refusals);  // and never reads, never closes
  alice.state();
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(alice.state().front(), "BEGIN_STATE " + std::to_string(40 * round));
  }
  // ... while mallory's connection is still open, draining (for up to two seconds).
  EXPECT_EQ(arena.inLoop([](Game&, Server& s) { return s.connectionCount(); }), 2u);
}

// A player that joins and then never asks again keeps a lockstep game waiting only for the
// turn timeout: it is cut off, and the one who asked is answered; at once, not a turn later.
TEST(ArenaServer, LockstepCutsOffAPlayerThatKeepsTheGameWaiting) {
  ServerOptions options = lockstep();
  options.waitPlayers = 2;
  options.turnTimeoutSeconds = 0.3;
  RunningArena arena(smallGame(), options);
  TestClient hung(arena.port()), alice(arena.port());
  EXPECT_EQ(hung.ask("NAME hung"), "OK");
  EXPECT_EQ(alice.ask("NAME alice"), "OK");
  EXPECT_EQ(alice.state().front(), "BEGIN_STATE 0");
  // Held until the hung player is cut off, then the game moves on without it, turn after turn.
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(alice.state().front(), "BEGIN_STATE " + std::to_string(40 * round));
  }
  EXPECT_FALSE(hung.line().has_value());  // closed
  const auto [cut, aliceConnected] =
      arena.inLoop([](Game& g, Server& s) { return std::make_pair(s.cutOffPlayers(), g.players()[1].connected); });
  EXPECT_EQ(cut, std::set<int>{0});
  EXPECT_TRUE(aliceConnected);
}

// Waiting for players that never come ends on request: the clock starts with whoever came,
// and with nobody the game plays itself to its end.
// The time in which the machine's processors were short is given back to the players: a
// machine that was short for this fraction of the wall time gives a hung player that much
// longer, though never more than ten times the timeout.
TEST(ArenaServer, ABusyMachineDoesNotUseUpAPlayersTurn) {
  struct Case {
    double shortFraction;
    double cutOffAfterAtLeast;  // seconds of wall time
  };
  for (const Case c : {Case{0.0, 0.3}, Case{0.5, 0.6}, Case{1.0, 3.0}}) {
    SCOPED_TRACE(c.shortFraction);
    const auto start = std::chrono::steady_clock::now();
    ServerOptions options = lockstep();
    options.waitPlayers = 2;
    options.turnTimeoutSeconds = 0.3;
    options.processorShortage = [start, c] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>((std::chrono::steady_clock::now() - start) *
                                                                  c.shortFraction);
    };
    RunningArena arena(smallGame(), options);
    TestClient hung(arena.port()), alice(arena.port());
    EXPECT_EQ(hung.ask("NAME hung"), "OK");
    const auto beforeTheClock = std::chrono::steady_clock::now();  // the second player starts it
    EXPECT_EQ(alice.ask("NAME alice"), "OK");
    EXPECT_EQ(alice.state().front(), "BEGIN_STATE 0");
    EXPECT_EQ(alice.state().front(), "BEGIN_STATE 40");  // once the hung player is cut off
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - beforeTheClock).count(),
              c.cutOffAfterAtLeast);
    EXPECT_EQ(arena.inLoop([](Game&, Server& s) { return s.cutOffPlayers(); }), std::set<int>{0});
  }
}

TEST(ArenaServer, GivingUpOnPlayersStartsTheClock) {
  ServerOptions options = lockstep();
  options.waitPlayers = 3;
  GameSettings settings = smallGame();
  settings.durationSeconds = 2;
  {
    RunningArena arena(settings, options);
    TestClient alice(arena.port());
    EXPECT_EQ(alice.ask("NAME alice"), "OK");
    alice.state();
    arena.inLoop([](Game&, Server& s) {
      s.stopWaitingForPlayers();
      return 0;
    });
    EXPECT_EQ(alice.state().front(), "BEGIN_STATE 40");
  }
  RunningArena empty(settings, options);
  EXPECT_TRUE(empty.inLoop([](Game&, Server& s) {
    s.stopWaitingForPlayers();
    return s.finished();
  }));
}

}  // namespace
}  // namespace arena
