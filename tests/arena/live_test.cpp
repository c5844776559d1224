// The live view: what a spectator is told, and when, however slow it is; and the HTTP
// side, which serves its two routes and nothing else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <thread>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <cstdio>
#include <map>
#include <set>
#include <mutex>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "arena/live/live_feed.h"
#include "arena/live/live_http.h"
#include "arena/league_web/game_now.h"
#include "arena/live/replay_tail.h"
#include "arena/record/page_arrays.h"
#include "arena/sim/game.h"
#include "arena/record/replay_writer.h"

namespace arena {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Got = LiveFeed::Spectator::Got;

// A seeded game whose replay lines go to the feed only, a frame every step.
struct ToldGame {
  explicit ToldGame(LiveFeed& feed) : game(settings()), writer("", game, 1, &feed) {
    for (const Controller c : {Controller::Chaser, Controller::Drifter, Controller::Zephy})
      game.join(controllerName(c), c);
    writer.record(game, game.takeEvents());
  }
  static GameSettings settings() {
    GameSettings s;
    s.seed = 3;
    s.rainClouds = 30;
    return s;
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) writer.record(game, game.step());
  }
  void finish() { writer.finish(game, game.takeEvents()); }
  Game game;
  ReplayWriter writer;
};

// The event's kind and its data, from one message as sent.
std::pair<std::string, json> parse(const LiveMessage& message) {
  const std::string& text = *message;
  const std::size_t kindEnd = text.find('\n');
  const std::size_t data = text.find("data: ");
  EXPECT_EQ(text.substr(0, 7), "event: ");
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  return {text.substr(7, kindEnd - 7), json::parse(text.substr(data + 6))};
}

// The next message within a generous time (the telling thread of a busy machine may be
// late, never this late), parsed; fails the test when none comes.
std::pair<std::string, json> nextOf(LiveFeed::Spectator& spectator) {
  LiveMessage message;
  for (int tries = 0; tries < 400; ++tries) {
    if (spectator.next(50ms, message) == Got::Message) return parse(message);
  }
  ADD_FAILURE() << "no message within 20 s";
  return {"", json()};
}

TEST(LiveFeed, ANewcomerStartsAtThePresentAndThenGetsEveryFrameInOrder) {
  LiveFeed feed;
  ToldGame told(feed);
  told.steps(30);
  feed.drain(5s);
  const auto spectator = feed.join();
  ASSERT_NE(spectator, nullptr);
  const auto [kind, hello] = nextOf(*spectator);
  ASSERT_EQ(kind, "hello");
  EXPECT_EQ(hello["game"], feed.gameId());
  EXPECT_EQ(hello["seed"], 3);
  EXPECT_EQ(hello["frame"]["k"], 30) << "the present: frame 0 and 30 steps of a frame each";
  EXPECT_EQ(hello["frame"]["f"][0], told.game.frame());
  EXPECT_EQ(hello["players"].size(), 3u);
  EXPECT_TRUE(hello["results"].is_null());
  // Each player's decision in force only, not all of them.
  EXPECT_LE(hello["decisions"].size(), 3u);

  told.steps(5);
  for (int k = 31; k <= 35; ++k) {
    const auto [frameKind, frame] = nextOf(*spectator);
    ASSERT_EQ(frameKind, "frame");
    EXPECT_EQ(frame["k"], k);
    EXPECT_TRUE(frame["sent"].is_number_integer());
  }
  told.finish();
  const auto [end, results] = nextOf(*spectator);
  EXPECT_EQ(end, "results");
  EXPECT_EQ(results["results"]["players"].size(), 3u);
  // A newcomer after the end is told the results in its hello.
  const auto late = feed.join();
  EXPECT_FALSE(nextOf(*late).second["results"].is_null());
}

// One that came before the game's first line (the league's page of the game now, opened
// between games) is told the game again once its header is known: its seed, its size.
TEST(LiveFeed, OneWhoCameBeforeTheGameIsToldItOnceItStarts) {
  LiveFeed feed;
  const auto early = feed.join();
  ASSERT_NE(early, nullptr);
  const auto [kind, before] = nextOf(*early);
  ASSERT_EQ(kind, "hello");
  EXPECT_FALSE(before.contains("seed"));
  const ToldGame told(feed);
  const auto [againKind, again] = nextOf(*early);
  ASSERT_EQ(againKind, "hello");
  EXPECT_EQ(again["seed"], 3);
  EXPECT_EQ(again["width"], told.game.settings().width);
}

// A newcomer's chart starts at the game's start: every player's mass, sampled evenly over
// the whole game, in a bounded number of points, each the mass its frame showed.
TEST(LiveFeed, ANewcomerIsToldTheWholeGameInBoundedPoints) {
  LiveLimits limits;
  limits.historyPoints = 16;
  LiveFeed feed(limits);
  ToldGame told(feed);
  feed.drain(5s);                    // the game's header told: the hello holds the game
  const auto watcher = feed.join();  // sees every frame, to check the points against
  ASSERT_EQ(nextOf(*watcher).first, "hello");
  // By the game's number of each frame; frame 0 may be told before or after the watcher came.
  std::map<std::size_t, json> seen;
  for (std::size_t k = 1; k <= 100; ++k) {
    told.steps(1);  // one at a time, taken at once: the watcher never falls a queue behind
    while (!seen.count(k)) {
      const auto [kind, frame] = nextOf(*watcher);
      ASSERT_EQ(kind, "frame");
      seen[frame["k"].get<std::size_t>()] = frame["f"];
    }
  }
  const auto late = feed.join();
  const auto [kind, hello] = nextOf(*late);
  ASSERT_EQ(kind, "hello");
  const json& history = hello["history"];
  ASSERT_GE(history.size(), limits.historyPoints);
  ASSERT_LT(history.size(), 2 * limits.historyPoints);
  EXPECT_EQ(history[0][0], 0) << "from the game's start";
  const std::size_t stride = history[1][0].get<std::size_t>();
  for (std::size_t j = 0; j < history.size(); ++j) {
    SCOPED_TRACE(history[j].dump());
    const std::size_t k = history[j][0].get<std::size_t>();
    EXPECT_EQ(k, j * stride) << "evenly spread";
    ASSERT_EQ(history[j][2].size(), 3u);
    if (!seen.count(k)) continue;  // frame 0, told before the watcher came
    const json& frame = seen[k];
    EXPECT_EQ(history[j][1], frame[page::kFrameTime]);
    for (int player = 0; player < 3; ++player) {
      double mass = 0;
      for (const json& c : frame[page::kFrameClouds]) {
        if (c[page::kCloudKind] == replay::kThunderstorm && c[page::kCloudOwner] == player)
          mass = c[page::kCloudMass].get<double>();
      }
      EXPECT_EQ(history[j][2][static_cast<std::size_t>(player)].get<double>(), mass) << "player " << player;
    }
  }
}

TEST(LiveFeed, ASpectatorThatFallsBehindSkipsToThePresentWithNothingStale) {
  LiveLimits limits;
  limits.queuedMessages = 4;
  LiveFeed feed(limits);
  ToldGame told(feed);
  feed.drain(5s);  // frame 0 told before anyone joins
  const auto slow = feed.join(), brisk = feed.join();
  ASSERT_EQ(nextOf(*slow).first, "hello");
  ASSERT_EQ(nextOf(*brisk).first, "hello");
  std::int64_t briskSaw = 0;
  for (int round = 0; round < 10; ++round) {
    told.steps(3);
    for (int i = 0; i < 3; ++i) briskSaw = nextOf(*brisk).second["k"].get<std::int64_t>();
  }
  EXPECT_EQ(briskSaw, 30) << "one that keeps up misses nothing";
  EXPECT_GE(feed.counts().skips, 1u);
  const auto [kind, hello] = nextOf(*slow);
  EXPECT_EQ(kind, "hello") << "the slow one starts again from the present";
  EXPECT_EQ(hello["frame"]["k"], 30);
  LiveMessage none;
  EXPECT_EQ(slow->next(10ms, none), Got::Nothing) << "and holds no stale frame after it";
}

TEST(LiveFeed, RefusesSpectatorsBeyondItsLimitAndEndsStreamsWhenClosed) {
  LiveLimits limits;
  limits.maxSpectators = 2;
  LiveFeed feed(limits);
  const auto a = feed.join(), b = feed.join();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(feed.join(), nullptr);
  feed.leave(a);
  EXPECT_NE(feed.join(), nullptr) << "a place that is left is free again";
  feed.close();
  LiveMessage message;
  EXPECT_EQ(b->next(10ms, message), Got::Message) << "one that never heard the game is told how it stands";
  EXPECT_EQ(parse(message).first, "hello");
  EXPECT_EQ(b->next(10ms, message), Got::End);
  EXPECT_EQ(feed.join(), nullptr);
}

TEST(LiveFeed, GivesUpRatherThanGrowWhenTellingFallsBehind) {
  LiveLimits limits;
  limits.inboxBytes = 64;  // less than any frame
  LiveFeed feed(limits);
  const auto spectator = feed.join();
  ToldGame told(feed);
  told.steps(3);
  EXPECT_TRUE(feed.counts().gaveUp);
  // Whatever it was told last says that the view stopped, and then the stream ends.
  std::pair<std::string, json> lastTold;
  LiveMessage message;
  for (Got got; (got = spectator->next(50ms, message)) != Got::End;) {
    if (got == Got::Message) lastTold = parse(message);
  }
  EXPECT_TRUE(lastTold.first == "gone" || (lastTold.first == "hello" && lastTold.second["gone"] == true))
      << lastTold.first << " " << lastTold.second.dump().substr(0, 80);
}

// The HTTP side, on a free port of the loopback.
// One request as bytes on a socket to the view on `port`, with the path exactly as written;
// what comes back until `enough` says so or the view hangs up (a generous 20 s at most for
// each read, however busy the machine).
std::string rawRequest(std::uint16_t port, const std::string& request,
                       const std::function<bool(const std::string&)>& enough = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval patience{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  for (ssize_t got; !(enough && enough(reply)) && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reply;
}

const std::string kStreamRequest = "GET /live HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";

// Whether a stream's reply so far holds its head and its first message whole.
bool hasFirstMessage(const std::string& got) {
  const std::size_t body = got.find("\r\n\r\n");
  return body != std::string::npos && got.find("\n\n", body + 4) != std::string::npos;
}

class LiveHttpTest : public testing::Test {
 protected:
  LiveHttpTest() : http(feed, LiveHttpOptions{}) {}
  std::string raw(const std::string& request, const std::function<bool(const std::string&)>& enough = nullptr) {
    return rawRequest(http.port(), request, enough);
  }
  // The stream's head and its first message whole.
  std::string streamStart() { return raw(kStreamRequest, hasFirstMessage); }
  // NOLINTNEXTLINE(readability-identifier-naming): a fixture's field, read by the tests
  LiveFeed feed{[] {
    LiveLimits limits;
    limits.maxSpectators = 2;
    return limits;
  }()};
  LiveHttp http;  // NOLINT(readability-identifier-naming): a fixture's field, read by the tests
};

TEST_F(LiveHttpTest, ServesThePageAndTheStream) {
  const std::string page = raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(page.rfind("HTTP/1.1 200 ", 0), 0u) << page.substr(0, 80);
  const std::size_t bodyAt = page.find("\r\n\r\n") + 4;
  const std::string head = page.substr(0, bodyAt), body = page.substr(bodyAt);
  EXPECT_EQ(body, LiveHttp::livePage()) << "the whole page, once";
  EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << head;
  EXPECT_NE(body.find("<canvas id=\"world\""), std::string::npos);
  EXPECT_NE(body.find(">null</script>"), std::string::npos) << "the live page holds no replay";

  ToldGame told(feed);
  told.steps(2);
  const std::string stream = streamStart();
  ASSERT_EQ(stream.rfind("HTTP/1.1 200 ", 0), 0u) << stream.substr(0, 80);
  const std::size_t streamAt = stream.find("\r\n\r\n") + 4;
  const std::string streamHead = stream.substr(0, streamAt);
  for (const char* header :
       {"Content-Type: text/event-stream\r\n", "Cache-Control: no-store\r\n", "X-Content-Type-Options: nosniff\r\n",
        "X-Accel-Buffering: no\r\n", "Transfer-Encoding: chunked\r\n"}) {
    EXPECT_NE(streamHead.find(header), std::string::npos) << header << " in " << streamHead;
  }
  // The first chunk: its size, then the hello.
  const std::size_t sizeEnd = stream.find("\r\n", streamAt);
  EXPECT_GT(std::stoul(stream.substr(streamAt, sizeEnd - streamAt), nullptr, 16), 20u);
  EXPECT_EQ(stream.compare(sizeEnd + 2, 20, "event: hello\ndata: {"), 0) << stream.substr(streamAt, 80);
}

TEST_F(LiveHttpTest, AnswersRequestsOneAfterAnotherOnOneConnection) {
  // Sent at once, answered in order: the icon there is none of, the page's head, the page,
  // and the connection closed after the one that asked for it.
  const std::string reply =
      raw("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"
          "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
          "GET /?from=bookmark HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
          "GET /never-read HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string page = LiveHttp::livePage();
  const std::string length = "Content-Length: " + std::to_string(page.size()) + "\r\n";
  const std::size_t second = reply.find("HTTP/1.1", 1), third = reply.find("HTTP/1.1", second + 1);
  ASSERT_NE(third, std::string::npos) << reply.substr(0, 400);
  EXPECT_EQ(reply.rfind("HTTP/1.1 204 ", 0), 0u) << reply.substr(0, 80);
  const std::string head = reply.substr(second, third - second);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
  EXPECT_NE(head.find(length), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "a head without the page";
  const std::string last = reply.substr(third);
  EXPECT_EQ(last.rfind("HTTP/1.1 200 ", 0), 0u) << last.substr(0, 80);
  EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(last.substr(last.find("\r\n\r\n") + 4), page) << "the page whole, and nothing after it";
}

TEST_F(LiveHttpTest, AnOldClientGetsTheStreamUnchunkedUntilItEnds) {
  ToldGame told(feed);
  told.steps(2);
  std::thread closing([this] {
    for (int i = 0; i < 2000 && feed.counts().spectators == 0; ++i) std::this_thread::sleep_for(10ms);
    feed.close();
  });
  const std::string stream = raw("GET /live HTTP/1.0\r\n\r\n");  // until the view ends it
  closing.join();
  ASSERT_EQ(stream.rfind("HTTP/1.1 200 ", 0), 0u) << stream.substr(0, 80);
  const std::size_t bodyAt = stream.find("\r\n\r\n") + 4;
  EXPECT_EQ(stream.substr(0, bodyAt).find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(stream.compare(bodyAt, 20, "event: hello\ndata: {"), 0) << stream.substr(bodyAt, 80);
  EXPECT_EQ(stream.substr(stream.size() - 2), "\n\n") << "whole messages only";
}

TEST_F(LiveHttpTest, AnythingElseIsRefusedAndNothingIsReadFromDisk) {
  const std::string longPath(10000, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 404 "},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 404 "},
      {"GET /live/../../etc/hostname HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 404 "},
      {"GET /viewer.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 404 "},
      {"GET /" + longPath + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 414 "},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n" + std::string(4000, 'x'),
       " 413 "},
  };
  for (const auto& [request, status] : cases) {
    const std::string reply = raw(request);
    SCOPED_TRACE(request.substr(0, 60));
    EXPECT_EQ(reply.rfind("HTTP/1.1", 0), 0u) << reply.substr(0, 80);
    EXPECT_NE(reply.substr(0, 16).find(status), std::string::npos) << reply.substr(0, 80);
    EXPECT_NE(reply.find("\r\n\r\n" + status.substr(1, 3) + ": the arena serves only / and /live\n"), std::string::npos)
        << reply.substr(0, 300);
    EXPECT_EQ(reply.find("root:"), std::string::npos);
  }
}

TEST_F(LiveHttpTest, APortTakenIsSaidAtOnce) {
  LiveFeed other;
  try {
    LiveHttp second(other, LiveHttpOptions{"127.0.0.1", http.port()});
    ADD_FAILURE() << "a second view bound the same port";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(http.port())), std::string::npos)
        << error.what();
  }
}

TEST_F(LiveHttpTest, SpectatorsBeyondTheLimitAreToldSo) {
  // Two streams are held open by threads of their own; the third is refused.
  std::vector<std::thread> streams;
  streams.reserve(2);
  std::atomic<int> open{0};
  for (int i = 0; i < 2; ++i) {
    streams.emplace_back([&] {
      const std::string got = streamStart();  // hangs up once the hello came
      if (got.rfind("HTTP/1.1 200 ", 0) == 0) ++open;
    });
  }
  // Each stream's first bytes come once its hello is out; wait for both, however busy the machine.
  for (int i = 0; i < 2000 && open < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(open.load(), 2);
  for (std::thread& t : streams) t.join();
  // The ones that hung up have left, found out even with nothing told: their places are
  // free again.
  for (int i = 0; i < 2000 && feed.counts().spectators > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(feed.counts().spectators, 0u);
  const auto a = feed.join(), b = feed.join();  // the view full, from inside
  const std::string refused = raw("GET /live HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused.substr(0, 80);
  EXPECT_NE(refused.find("too many spectators"), std::string::npos);
  // A closing view turns newcomers away too, but says why: it is no crowd, and no retry helps.
  feed.close();
  const std::string closing = raw("GET /live HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(closing.rfind("HTTP/1.1 503 ", 0), 0u) << closing.substr(0, 80);
  EXPECT_NE(closing.find("the arena is closing"), std::string::npos) << closing;
  EXPECT_EQ(closing.find("too many spectators"), std::string::npos) << closing;
}

// A connection from 127.0.0.1 that the test holds open while others come; every read it
// makes has a generous deadline.
class HeldConnection {
 public:
  // A small receive buffer makes a long reply wait on the server's side for the test to read it.
  HeldConnection(std::uint16_t port, const std::string& sent, bool smallReceiveBuffer)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (smallReceiveBuffer) {
      const int bytes = 4096;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
  }
  ~HeldConnection() { ::close(fd_); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  // Whether the server has begun its answer (left unread).
  bool answered() const {
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK) == 1;
  }
  // Whether the server still holds the connection, having said nothing on it.
  bool open() const {
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  // What the server says until it hangs up; nothing if it does not within the deadline.
  std::optional<std::string> untilClosed() const {
    std::string got;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return got;
      if (n < 0) return errno == ECONNRESET ? std::optional<std::string>(got) : std::nullopt;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Every connection one address may keep is taken: a newcomer from it is served if one of them
// is still sending its request (the one that has waited longest gives way), and is told the
// view is busy only when all of them have sent theirs and are being answered.
TEST(LiveHttpAddress, ANewcomerIsServedUnlessEveryConnectionOfItsAddressIsBeingAnswered) {
  enum class Held { Sending, Answered };
  struct Case {
    const char* name;
    std::vector<Held> held;  ///< in the order they came
    bool served;
    int givesWay;               ///< which of them, when one does
    bool afterAStream = false;  ///< a stream of the address ended first, and lingers
  };
  const std::vector<Case> cases = {
      {"all still sending their requests", {Held::Sending, Held::Sending, Held::Sending}, true, 0},
      {"one still sending among replies under way", {Held::Answered, Held::Sending, Held::Answered}, true, 1},
      {"every one being answered", {Held::Answered, Held::Answered, Held::Answered}, false, -1},
      // The ended stream waits first, but is not of the address's count: it makes no room.
      {"after a stream that ended", {Held::Sending, Held::Sending, Held::Sending}, true, 0, true},
  };
  // Far more than the kernel buffers between the two ends: its reply waits on the server.
  const std::string longBody(std::size_t{16} << 20, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveFeed feed;
    LiveHttpOptions options;
    options.connectionsPerAddress = c.held.size();
    options.writeTimeoutSeconds = 60;  // the replies under way wait for the test, not the clock
    options.pages = [&longBody](std::string_view path) -> std::optional<ServedPage> {
      if (path != "/long") return std::nullopt;
      return ServedPage{200, "text/plain; charset=utf-8", longBody};
    };
    LiveHttp http(feed, options);
    std::optional<HeldConnection> ended;
    if (c.afterAStream) {
      ended.emplace(http.port(), kStreamRequest, false);
      for (int i = 0; i < 2000 && feed.counts().spectators == 0; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(feed.counts().spectators, 1u);
      feed.close();
      const std::optional<std::string> stream = ended->untilClosed();  // its end said, the view lingers
      ASSERT_TRUE(stream.has_value() && stream->ends_with("0\r\n\r\n")) << stream.value_or("(still open)");
    }
    std::vector<std::unique_ptr<HeldConnection>> held;
    for (const Held kind : c.held) {
      const bool answered = kind == Held::Answered;
      held.push_back(std::make_unique<HeldConnection>(
          http.port(), answered ? "GET /long HTTP/1.1\r\nHost: x\r\n\r\n" : "GET / HTTP/1.1\r\nHost: x\r\n", answered));
      if (answered) {
        ASSERT_TRUE(held.back()->answered()) << "its reply has begun";
      }
    }
    const std::string newcomer = rawRequest(http.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    if (!c.served) {
      EXPECT_EQ(newcomer.rfind("HTTP/1.1 503 ", 0), 0u) << newcomer.substr(0, 80);
      EXPECT_NE(newcomer.find("the live view is busy"), std::string::npos) << newcomer;
      continue;
    }
    ASSERT_EQ(newcomer.rfind("HTTP/1.1 200 ", 0), 0u) << newcomer.substr(0, 80);
    EXPECT_TRUE(newcomer.substr(newcomer.find("\r\n\r\n") + 4) == LiveHttp::livePage()) << "the page whole";
    // The one that gave way was closed, told the view is busy if its bytes had been read.
    const std::optional<std::string> told = held[static_cast<std::size_t>(c.givesWay)]->untilClosed();
    ASSERT_TRUE(told.has_value()) << "the one that waited longest gave way";
    EXPECT_TRUE(told->empty() || told->rfind("HTTP/1.1 503 ", 0) == 0) << told->substr(0, 80);
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (static_cast<int>(i) != c.givesWay && c.held[i] == Held::Sending) {
        EXPECT_TRUE(held[i]->open()) << "connection " << i << " is kept";
      }
    }
  }
}

// Pages made elsewhere in the program are made off the serving thread: while one takes
// long, another page, a page that fails and the view's own page are answered, and the slow
// one is answered once it is made.
TEST(LiveHttpPages, APageBeingMadeKeepsNoOtherVisitorWaiting) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slowBegun{false};
  LiveFeed feed;
  LiveHttpOptions options;
  options.pages = [&](std::string_view path) -> std::optional<ServedPage> {
    if (path == "/slow") {
      slowBegun = true;
      released.wait();
      return ServedPage{200, "text/plain; charset=utf-8", "made at last\n"};
    }
    if (path == "/quick") return ServedPage{200, "text/plain; charset=utf-8", "at once\n"};
    if (path == "/broken") throw std::runtime_error("no such table");
    return std::nullopt;
  };
  LiveHttp http(feed, options);
  const auto get = [&http](const std::string& path) {
    return std::async(std::launch::async, [&http, path] {
      return rawRequest(http.port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
  };
  std::future<std::string> slow = get("/slow");
  for (int tries = 0; tries < 2000 && !slowBegun; ++tries) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(slowBegun);
  std::future<std::string> quick = get("/quick"), broken = get("/broken"), own = get("/");
  bool answered = true;
  for (std::future<std::string>* reply : {&quick, &broken, &own}) {
    answered = answered && reply->wait_for(20s) == std::future_status::ready;
  }
  const bool slowStillMaking = slow.wait_for(0s) == std::future_status::timeout;
  release.set_value();
  ASSERT_TRUE(answered) << "the others were kept waiting for the slow page";
  EXPECT_TRUE(slowStillMaking);
  const std::string quickReply = quick.get(), brokenReply = broken.get(), ownReply = own.get();
  EXPECT_EQ(quickReply.rfind("HTTP/1.1 200 ", 0), 0u) << quickReply;
  EXPECT_EQ(quickReply.substr(quickReply.find("\r\n\r\n") + 4), "at once\n");
  EXPECT_EQ(brokenReply.rfind("HTTP/1.1 500 ", 0), 0u) << brokenReply;
  EXPECT_NE(brokenReply.find("the page cannot be made: no such table"), std::string::npos) << brokenReply;
  EXPECT_EQ(ownReply.substr(ownReply.find("\r\n\r\n") + 4), LiveHttp::livePage());
  const std::string slowReply = slow.get();
  EXPECT_EQ(slowReply.rfind("HTTP/1.1 200 ", 0), 0u) << slowReply;
  EXPECT_EQ(slowReply.substr(slowReply.find("\r\n\r\n") + 4), "made at last\n");
}

// Games one after another on one address, as a league plays them: a stream follows the game
// of its start to that game's end, and the next stream follows the game of its own start.
TEST(LiveHttpGames, EachStreamFollowsTheGameOfItsStartUntilThatGameEnds) {
  std::mutex mutex;
  std::shared_ptr<LiveFeed> now;
  LiveHttpOptions options;
  options.noGameWhy = "no game now\n";
  LiveHttp http(
      [&] {
        const std::lock_guard lock(mutex);
        return now;
      },
      options);
  const std::string none = rawRequest(http.port(), kStreamRequest);
  EXPECT_EQ(none.rfind("HTTP/1.1 503 ", 0), 0u) << none.substr(0, 80);
  EXPECT_NE(none.find("no game now"), std::string::npos) << none;

  const auto first = std::make_shared<LiveFeed>();
  ToldGame one(*first);
  one.steps(3);
  {
    const std::lock_guard lock(mutex);
    now = first;
  }
  // The whole stream of the first game, read on a thread of its own while the next begins.
  std::string firstStream;
  std::thread reader([&] { firstStream = rawRequest(http.port(), kStreamRequest); });
  const auto second = std::make_shared<LiveFeed>();
  ToldGame two(*second);
  two.steps(2);
  // The first game's stream is under way once the feed counts its spectator.
  for (int tries = 0; tries < 400 && first->counts().spectators == 0; ++tries) std::this_thread::sleep_for(50ms);
  {
    const std::lock_guard lock(mutex);
    now = second;
  }
  one.steps(2);
  one.finish();
  first->drain(5s);
  first->close();
  reader.join();
  EXPECT_NE(firstStream.find("\"game\":\"" + first->gameId() + "\""), std::string::npos) << firstStream.substr(0, 300);
  // It followed its game to the end: told its results, or, where its hello came only once the
  // game was over (a busy serving thread), a hello that holds them.
  const bool results =
      firstStream.find("event: results") != std::string::npos || firstStream.find("\"results\":{") != std::string::npos;
  EXPECT_TRUE(results) << "it followed its game to the end: " << firstStream.substr(0, 300);
  EXPECT_EQ(firstStream.find(second->gameId()), std::string::npos) << "and no other";
  EXPECT_EQ(firstStream.substr(firstStream.size() - 5), "0\r\n\r\n") << "the stream ends with its game";

  const std::string next = rawRequest(http.port(), kStreamRequest, hasFirstMessage);
  EXPECT_NE(next.find("\"game\":\"" + second->gameId() + "\""), std::string::npos) << next.substr(0, 300);
  http.stop();
  EXPECT_TRUE(second->closed()) << "stopping ends the game's streams";
}

// A replay another process writes, followed as it grows.
struct Lines : ReplayListener {
  void replayLine(const std::string& line) override { told.push_back(line); }
  std::vector<std::string> told;
};

TEST(ReplayTail, TellsEachWholeLineOnceAsTheFileGrowsEvenOnceItIsRemoved) {
  const std::string path = testing::TempDir() + "/tail-" + std::to_string(::getpid()) + ".jsonl";
  std::remove(path.c_str());
  Lines lines;
  ReplayTail tail(path, lines);
  EXPECT_TRUE(tail.poll()) << "a file not made yet is waited for";
  EXPECT_FALSE(tail.opened());
  std::FILE* writer = std::fopen(path.c_str(), "wb");
  ASSERT_NE(writer, nullptr);
  const auto write = [writer](const std::string& text) {
    std::fputs(text.c_str(), writer);
    std::fflush(writer);
  };
  write("{\"a\":1}\n{\"b\":");
  EXPECT_TRUE(tail.poll());
  EXPECT_EQ(lines.told, std::vector<std::string>{"{\"a\":1}"}) << "the line being written waits for its end";
  write("2}\n");
  EXPECT_TRUE(tail.poll());
  EXPECT_TRUE(tail.poll());
  // The league removes a game's folder once it is recorded: what the tail has open is read on.
  std::remove(path.c_str());
  write(std::string(100000, 'x') + "\n\n{\"c\":3}\n");
  std::fclose(writer);
  EXPECT_TRUE(tail.poll());
  EXPECT_EQ(lines.told, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", std::string(100000, 'x'), "", "{\"c\":3}"}));
}

TEST(ReplayTail, GivesUpOnALineBeyondItsLongest) {
  const std::string path = testing::TempDir() + "/tail-long-" + std::to_string(::getpid()) + ".jsonl";
  {
    std::FILE* writer = std::fopen(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    std::fputs(("{}\n" + std::string(200, 'y')).c_str(), writer);
    std::fclose(writer);
  }
  Lines lines;
  ReplayTail tail(path, lines, 100);
  EXPECT_FALSE(tail.poll());
  EXPECT_FALSE(tail.poll()) << "and stays given up";
  EXPECT_EQ(lines.told, std::vector<std::string>{"{}"});
  std::remove(path.c_str());
}

// A game whose replay goes to a file only, as a league's game's arena writes it.
struct FiledGame {
  FiledGame(std::uint64_t seed, const std::string& path) : game(settings(seed)), writer(path, game, 1) {
    for (const Controller c : {Controller::Chaser, Controller::Zephy}) game.join(controllerName(c), c);
    writer.record(game, game.takeEvents());
  }
  static GameSettings settings(std::uint64_t seed) {
    GameSettings s;
    s.seed = seed;
    s.rainClouds = 20;
    return s;
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) writer.record(game, game.step());
  }
  Game game;
  ReplayWriter writer;
};

// What `probe` gives once it is not null, within a generous 20 s.
template <typename Probe>
auto eventually(Probe probe) {
  for (int tries = 0; tries < 400; ++tries) {
    if (auto got = probe()) return got;
    std::this_thread::sleep_for(50ms);
  }
  return decltype(probe())();
}

// The league's game now: the newest game under way is followed through its file to its end,
// however many start meanwhile, and then the newest one left.
TEST(LeagueGameNow, FollowsTheNewestGameToItsEndAndThenTheNextOne) {
  const std::string folder = testing::TempDir() + "/now-" + std::to_string(::getpid());
  const std::string first = folder + "-5.jsonl", second = folder + "-6.jsonl";
  ladder::GameNow now;
  EXPECT_EQ(now.feed(), nullptr) << "no game yet";
  auto one = std::make_unique<FiledGame>(5, first);
  one->steps(3);
  now.started(5, first);
  const std::shared_ptr<LiveFeed> feed = eventually([&] { return now.feed(); });
  ASSERT_NE(feed, nullptr);
  const auto spectator = eventually([&] { return feed->counts().frames >= 4 ? feed->join() : nullptr; });
  ASSERT_NE(spectator, nullptr);
  const auto [kind, hello] = nextOf(*spectator);
  EXPECT_EQ(kind, "hello");
  EXPECT_EQ(hello["seed"], 5);
  EXPECT_EQ(hello["frame"]["k"], 3) << "the game so far, from its file";

  FiledGame two(6, second);
  now.started(6, second);
  one->steps(2);
  for (int k = 4; k <= 5; ++k) EXPECT_EQ(nextOf(*spectator).second["k"], k) << "the game followed goes on being told";
  EXPECT_EQ(now.feed(), feed) << "a game that starts meanwhile waits for it to end";

  one->writer.finish(one->game, one->game.takeEvents());
  one.reset();
  now.ended(5);
  std::remove(first.c_str());  // as the league does once the game is recorded
  const auto [last, results] = nextOf(*spectator);
  EXPECT_EQ(last, "results") << "the file is read to its end";
  LiveMessage message;
  EXPECT_EQ(eventually([&] { return spectator->next(0ms, message) == Got::End; }), true);

  const std::shared_ptr<LiveFeed> next = eventually([&] { return now.feed() != feed ? now.feed() : nullptr; });
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next->gameId(), feed->gameId());
  const auto newcomer = eventually([&] { return next->counts().frames >= 1 ? next->join() : nullptr; });
  ASSERT_NE(newcomer, nullptr);
  EXPECT_EQ(nextOf(*newcomer).second["seed"], 6);
  now.ended(6);
  EXPECT_TRUE(eventually([&] { return next->closed(); }));
  EXPECT_EQ(now.feed(), next) << "an ended game's feed stays, closed, until the next game";
  std::remove(second.c_str());
}

// A spectator that asks to be woken is woken for everything it has to take, so that its
// stream takes it then and never needs to look: it looks here only after a wake-up.
TEST(LiveFeed, WakesASpectatorForEachNewThingItHasToTake) {
  struct Case {
    const char* name;
    std::size_t inboxBytes;
    bool gameFirst;  ///< the game's header told before the spectator comes
    std::function<void(LiveFeed&, std::optional<ToldGame>&)> news;
    std::string expected;  ///< the kind of message it is woken for, or "end"
  };
  const std::vector<Case> cases = {
      {"the game's start", LiveLimits{}.inboxBytes, false, [](LiveFeed& f, auto& told) { told.emplace(f); }, "hello"},
      {"a frame", LiveLimits{}.inboxBytes, true, [](LiveFeed&, auto& told) { told->steps(1); }, "frame"},
      {"the results", LiveLimits{}.inboxBytes, true, [](LiveFeed&, auto& told) { told->finish(); }, "results"},
      {"the view's end", LiveLimits{}.inboxBytes, true, [](LiveFeed& f, auto&) { f.close(); }, "end"},
      {"the view giving up", 64, false, [](LiveFeed& f, auto& told) { told.emplace(f); }, "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveLimits limits;
    limits.inboxBytes = c.inboxBytes;
    LiveFeed feed(limits);
    std::optional<ToldGame> told;
    if (c.gameFirst) {
      told.emplace(feed);
      feed.drain(5s);
    }
    std::atomic<int> wakes{0};
    const auto spectator = feed.join([&wakes] { ++wakes; });
    ASSERT_NE(spectator, nullptr);
    LiveMessage message;
    ASSERT_EQ(spectator->next(0ms, message), Got::Message) << "its hello, there from the start";
    EXPECT_EQ(wakes.load(), 0) << "nothing new yet";
    c.news(feed, told);
    int seen = 0;
    std::set<std::string> kinds;
    const bool taken = eventually([&] {
      if (wakes.load() == seen) return false;
      seen = wakes.load();
      for (Got got; (got = spectator->next(0ms, message)) != Got::Nothing;) {
        if (got == Got::End) {
          kinds.insert("end");
          break;
        }
        kinds.insert(parse(message).first);
      }
      return kinds.count(c.expected) > 0;
    });
    EXPECT_TRUE(taken) << "woken for it";
  }
}

// On the caller's loop (the game server's), a stream sleeps while the game tells nothing:
// the loop runs nothing for it but its heartbeat, and a frame wakes it.
TEST(LiveHttpLoop, AStreamOnTheCallersLoopSleepsUntilTheFeedHasSomething) {
  LiveFeed feed;
  ToldGame told(feed);
  feed.drain(5s);
  boost::asio::io_context io;
  std::optional<LiveHttp> http(std::in_place, io, feed, LiveHttpOptions{});
  // The client on this thread too: the loop is run a handler at a time, and what has come
  // is read after each.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(http->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(fd, kStreamRequest.data(), kStreamRequest.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(kStreamRequest.size()));
  std::string got;
  // The handlers the loop runs until `done` holds of what came (each within 20 s).
  const auto handlersUntil = [&](const std::function<bool()>& done) {
    int handlers = 0;
    while (!done()) {
      if (io.run_one_for(20s) == 0) {
        ADD_FAILURE() << "nothing ran within 20 s; got " << got.substr(0, 200);
        break;
      }
      ++handlers;
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return handlers;
  };
  handlersUntil([&] { return hasFirstMessage(got); });
  const std::size_t helloEnd = got.size();
  // A stream that looked at the feed every few milliseconds would run hundreds of handlers.
  EXPECT_LE(handlersUntil([&] { return got.find(": still here", helloEnd) != std::string::npos; }), 3)
      << "the heartbeat's, and the last write's completion";
  told.steps(1);
  EXPECT_LE(handlersUntil([&] { return got.find("event: frame", helloEnd) != std::string::npos; }), 4)
      << "the feed's ring, and the writes' completions";
  ::close(fd);
  http->stop();
  io.run();  // returns: the view has nothing left to do
  http.reset();
}

}  // namespace
}  // namespace arena
