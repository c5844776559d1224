// Why players did what they did: zephy's reasons as the arena records them, and the live
// check of a network zephy's winds against the same steering on the block it was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena/protocol/conversation.h"
#include "arena/protocol/wind_check.h"
#include "arena/sim/game.h"
#include "arena/sim/zephy_mind.h"
#include "game/protocol_words.h"
#include "steering/choose_wind.h"
#include "tests/support/steering_fixture.h"

namespace arena {
namespace {

using game::Cloud;

// A seen world whose ids are far from the indexes, so that a mix-up shows.
SeenWorld seen(std::vector<Cloud> clouds, int own = 0) {
  SeenWorld world;
  world.step = 40;
  world.state = test_support::makeWorld(std::move(clouds), own);
  for (std::size_t i = 0; i < world.state.clouds.size(); ++i)
    world.ids.push_back(static_cast<std::uint32_t>(100 + 7 * i));
  return world;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ZephyMind, NamesTheCloudItChasesOrEvadesAndTheHeavierOnesBehindRefusedCourses) {
  struct Case {
    const char* name;
    std::vector<Cloud> clouds;
    Decision::Kind kind;
    std::optional<std::uint32_t> target, threat;
    std::vector<std::uint32_t> heavier;  ///< behind refused courses, in the order met
  };
  const Case cases[] = {
      {"a lighter cloud in reach", {{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}}, Decision::Kind::Chase, 107, {}, {}},
      {"a course through a heavier cloud is refused first",
       {{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}, {100, 0, 34, 0, 200}},
       Decision::Kind::Chase,
       107,
       {},
       {114}},
      {"a heavier cloud on its way, nothing to chase",
       {{0, 0, 0, 0, 30}, {12, 16, -0.6f, -0.8f, 50}},
       Decision::Kind::Evade,
       {},
       107,
       {}},
      {"alone", {{0, 0, 0, 0, 30}}, Decision::Kind::Wait, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SeenWorld world = seen(c.clouds);
    const Decision d = zephyDecision(world);
    const test_support::Steered steered = test_support::steer(world.state);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.step, 40);
    EXPECT_EQ(d.target, c.target);
    EXPECT_EQ(d.threat, c.threat);
    std::vector<std::uint32_t> heavier;
    for (const Decision::Refusal& r : d.refused) heavier.push_back(r.heavier);
    EXPECT_EQ(heavier, c.heavier);
    // The wind is the one the steering sends.
    ASSERT_EQ(d.wind.has_value(), steered.sent.size() == 1);
    if (d.wind) {
      EXPECT_TRUE(d.wind->wx == steered.sent[0].wx && d.wind->wy == steered.sent[0].wy);
    }
    if (c.kind == Decision::Kind::Chase) {
      // The wind takes us to the target's place at the interception time, which is the aim.
      const Cloud& target = world.state.clouds[(*c.target - 100) / 7];
      const game::Wind wind = steering::windFor(world.state.clouds[0], target, d.time);
      EXPECT_TRUE(wind.wx == d.wind->wx && wind.wy == d.wind->wy) << "time " << d.time;
      EXPECT_FLOAT_EQ(d.aimX, target.x + target.vx * d.time);
      EXPECT_FLOAT_EQ(d.aimY, target.y + target.vy * d.time);
    }
  }
  // The refused course's contact time is the one the console tells.
  const Decision refused = zephyDecision(seen({{0, 0, 0, 0, 100}, {30, 0, 0, 0, 40}, {100, 0, 34, 0, 200}}));
  ASSERT_EQ(refused.refused.size(), 1u);
  std::ostringstream told;
  told << "DIE in T minus " << refused.refused[0].time;
  EXPECT_EQ(told.str(), "DIE in T minus 58.6176");
}

// On crowded random worlds: every DIE line is one refused course, the kept clouds are
// distinct, at most kRefusalsKept, and really heavier than us.
TEST(ZephyMind, CountsEveryRefusedCourseAndKeepsAFewDistinctHeavierClouds) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(0, 400), speed(-30, 30), share(0.2f, 1.6f);
  std::int64_t most = 0;
  for (int world = 0; world < 300; ++world) {
    std::vector<Cloud> clouds{{200, 200, speed(random), speed(random), 60}};
    const int others = 5 + world % 60;
    for (int i = 0; i < others; ++i)
      clouds.push_back({place(random), place(random), speed(random), speed(random), 60 * share(random)});
    const SeenWorld w = seen(clouds);
    const Decision d = zephyDecision(w);
    const test_support::Steered steered = test_support::steer(w.state);
    ASSERT_EQ(static_cast<std::size_t>(d.refusedCourses), count(steered.console, "DIE in T minus")) << "world " << world;
    ASSERT_LE(d.refused.size(), Decision::kRefusalsKept);
    std::set<std::uint32_t> distinct;
    std::int64_t kept = 0;
    for (const Decision::Refusal& r : d.refused) {
      distinct.insert(r.heavier);
      kept += r.courses;
      ASSERT_GE(w.state.clouds[(r.heavier - 100) / 7].mass, 60.0f);
    }
    ASSERT_EQ(distinct.size(), d.refused.size());
    ASSERT_LE(kept, d.refusedCourses);
    ASSERT_EQ(d.refused.empty(), d.refusedCourses == 0);
    most = std::max(most, d.refusedCourses);
  }
  EXPECT_GT(most, 20) << "the worlds never refused many courses: the test shows nothing";
}

// ---- the live check, through a conversation as a client would hold it ----

struct Client {
  Client(Game& game, WindCheckWorker* worker)
      : conversation({game, false, {}, {}, 4u << 20, nullptr, nullptr, worker}) {}
  std::string say(const std::string& line) {
    conversation.receive(line + "\n");
    return conversation.takeReplies();
  }
  Conversation conversation;
};

std::string windLine(game::Wind wind) {
  char line[128];
  const int length = game::formatWindCommand(line, sizeof line, wind.wx, wind.wy);
  return std::string(line, static_cast<std::size_t>(length) - 1);
}

std::vector<Decision> decisionsOf(const std::vector<GameEvent>& events) {
  std::vector<Decision> decisions;
  for (const GameEvent& e : events) {
    if (e.type == GameEvent::Type::Decision) decisions.push_back(e.decision);
  }
  return decisions;
}

// A game in which a newly joined network zephy has a wind to blow at step 0.
struct ChasingGame {
  GameSettings settings;
  std::optional<game::Wind> wind;
  ChasingGame() {
    settings.rainClouds = 40;
    settings.durationSeconds = 100;
    for (settings.seed = 1; settings.seed < 200; ++settings.seed) {
      Game game(settings);
      const int player = *game.join(game::kPlayerName, Controller::Network);
      const Decision d = zephyDecision(seenBy(game.world(), 0, game.ownIndex(player)));
      if (d.wind) {
        wind = d.wind;
        return;
      }
    }
  }
};

TEST(WindCheck, ANetworkZephysWindIsWorkedOutAgainFromTheBlockItWasSent) {
  const ChasingGame chasing;
  ASSERT_TRUE(chasing.wind) << "no seed gives zephy a wind at the start";
  const game::Wind other{chasing.wind->wx + 0.5f, chasing.wind->wy};
  struct Case {
    const char* name;
    const char* player;
    bool askState;
    game::Wind sent;
    std::optional<Decision::Check> check;  ///< none: nothing recorded
  };
  const Case cases[] = {
      {"the wind the steering chose", game::kPlayerName, true, *chasing.wind, Decision::Check::Match},
      {"another wind", game::kPlayerName, true, other, Decision::Check::Mismatch},
      {"a wind with no block before it", game::kPlayerName, false, *chasing.wind, Decision::Check::Skipped},
      {"a player with another name", "somebody", true, *chasing.wind, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(chasing.settings);
    Client client(game, nullptr);
    ASSERT_EQ(client.say(std::string("NAME ") + c.player), "OK\n");
    if (c.askState) client.say("GET_STATE");
    ASSERT_EQ(client.say(windLine(c.sent)), "OK\n");
    const std::vector<Decision> decisions = decisionsOf(game.step());
    if (!c.check) {
      EXPECT_TRUE(decisions.empty());
      continue;
    }
    ASSERT_EQ(decisions.size(), 1u);
    const Decision& d = decisions[0];
    EXPECT_EQ(d.check, *c.check);
    EXPECT_EQ(d.step, 0);
    if (d.check == Decision::Check::Match) {
      EXPECT_EQ(d.kind, Decision::Kind::Chase);
      EXPECT_TRUE(d.target.has_value());
    } else {
      EXPECT_EQ(d.kind, Decision::Kind::Wait) << "reasons claimed for a wind the steering did not choose";
      EXPECT_FALSE(d.target || d.threat);
      EXPECT_TRUE(d.refused.empty());
      ASSERT_TRUE(d.arrived);
      EXPECT_FLOAT_EQ(d.arrived->wx, c.sent.wx);
    }
  }
}

TEST(WindCheck, AWorkerTakesAFewChecksAtATimeAndSaysSoWhenItIsFull) {
  const ChasingGame chasing;
  ASSERT_TRUE(chasing.wind);
  Game game(chasing.settings);
  WindCheckWorker worker;
  std::vector<std::unique_ptr<Client>> clients;
  const std::size_t many = WindCheckWorker::kQueued * 3;
  for (std::size_t i = 0; i < many; ++i) {
    clients.push_back(std::make_unique<Client>(game, &worker));
    ASSERT_EQ(clients.back()->say(std::string("NAME ") + game::kPlayerName), "OK\n");
  }
  for (auto& client : clients) {
    client->say("GET_STATE");
    client->say("WIND 1 0");
  }
  // Those the worker had no room for are recorded at once, as skipped; the rest once done.
  const std::vector<Decision> atOnce = decisionsOf(game.step());
  worker.drain();
  std::vector<std::pair<int, Decision>> done = worker.takeDone();
  EXPECT_GE(done.size(), 1u);
  EXPECT_EQ(atOnce.size() + done.size(), many);
  for (const Decision& d : atOnce) {
    EXPECT_EQ(d.check, Decision::Check::Skipped);
    EXPECT_STREQ(d.skipped, "the arena was still working out earlier winds");
  }
  for (const auto& [player, d] : done) {
    EXPECT_GE(player, 0);
    EXPECT_NE(d.check, Decision::Check::Skipped);
    EXPECT_EQ(d.step, 0);
  }
  EXPECT_TRUE(worker.takeDone().empty());
}

// A crowded world keeps the steering busy for tens of milliseconds: while kQueued of them
// wait or run, a further check is turned away, and every accepted one is done in order.
TEST(WindCheck, AWorkerTurnsAwayWhatItHasNoRoomFor) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0, 1);
  PendingCheck crowded;
  crowded.seen = seen({{0, 0, 0, 0, 100}});
  for (std::uint32_t i = 1; i <= 200; ++i) {
    // A ring 30 to 70 units around us, a third of it heavier, all drifting.
    const float angle = unit(random) * 6.2831853f, gap = 30 + 40 * unit(random);
    const bool heavier = unit(random) < 0.34f;
    crowded.seen.state.clouds.push_back({gap * std::cos(angle), gap * std::sin(angle), (unit(random) - 0.5f) * 40,
                                         (unit(random) - 0.5f) * 40,
                                         heavier ? 100 + 100 * unit(random) : 2 + 40 * unit(random)});
    crowded.seen.ids.push_back(1000 + i);
  }
  ASSERT_GT(zephyDecision(crowded.seen).refusedCourses, 10000) << "not the crowded world the test means";
  WindCheckWorker worker;
  for (int player = 0; player < static_cast<int>(WindCheckWorker::kQueued); ++player) {
    crowded.player = player;
    ASSERT_TRUE(worker.submit(crowded)) << player;
  }
  crowded.player = 99;
  EXPECT_FALSE(worker.submit(crowded));
  worker.drain();
  const auto done = worker.takeDone();
  ASSERT_EQ(done.size(), WindCheckWorker::kQueued);
  for (std::size_t k = 0; k < done.size(); ++k) {
    EXPECT_EQ(done[k].first, static_cast<int>(k));
    // No wind arrived (it stayed zero): the steering's own wind shows the work was done.
    EXPECT_EQ(done[k].second.check, Decision::Check::Mismatch);
    EXPECT_TRUE(done[k].second.wind.has_value());
  }
}

TEST(WindCheck, NothingIsRecordedWhenTheGameKeepsNoReasons) {
  const ChasingGame chasing;
  ASSERT_TRUE(chasing.wind);
  GameSettings quiet = chasing.settings;
  quiet.recordDecisions = false;
  Game game(quiet);
  Client client(game, nullptr);
  client.say(std::string("NAME ") + game::kPlayerName);
  client.say("GET_STATE");
  client.say(windLine(*chasing.wind));
  game.join("bot", Controller::Zephy);
  EXPECT_TRUE(decisionsOf(game.step()).empty());
}

}  // namespace
}  // namespace arena
