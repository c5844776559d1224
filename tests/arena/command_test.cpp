#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "arena/protocol/command.h"
#include "arena/protocol/state_block.h"
#include "arena/sim/game.h"
#include "game/protocol_words.h"
#include "link/protocol.h"

namespace arena {
namespace {

TEST(Command, Parsing) {
  using Kind = Command::Kind;
  struct Case {
    std::string line;
    Kind kind;
    std::string detail;  // the name, or the error
  };
  const Case cases[] = {
      {"", Kind::Empty, ""},
      {"\r", Kind::Empty, ""},
      {"GET_STATE", Kind::GetState, ""},
      {"GET_STATE\r", Kind::GetState, ""},
      {"GET_STATE now", Kind::Invalid, "GET_STATE takes nothing"},
      {"get_state", Kind::Invalid, "unknown command"},
      {"NAME zephy", Kind::Name, "zephy"},
      {"NAME " + std::string(32, 'a'), Kind::Name, std::string(32, 'a')},
      {"NAME " + std::string(33, 'a'), Kind::Invalid, "bad name"},
      {"NAME", Kind::Invalid, "bad name"},
      {"NAME ", Kind::Invalid, "bad name"},
      {"NAME two words", Kind::Invalid, "bad name"},
      {"NAME tab\there", Kind::Invalid, "bad name"},
      {std::string("NAME nul\0x", 10), Kind::Invalid, "bad name"},
      {"NAME caf\xC3\xA9", Kind::Invalid, "bad name"},
      {"NAME <img/src=x>", Kind::Name, "<img/src=x>"},
      {"WIND 1.5 -0.25", Kind::Wind, ""},
      {"WIND  +2   3  ", Kind::Wind, ""},
      {"WIND 1", Kind::Invalid, "malformed wind"},
      {"WIND 1 2 3", Kind::Invalid, "malformed wind"},
      {"WIND a b", Kind::Invalid, "malformed wind"},
      {"WIND 1,5 2", Kind::Invalid, "malformed wind"},
      {"WIND 1e400 5", Kind::Invalid, "number out of range"},
      {"WIND 5 -1e400", Kind::Invalid, "number out of range"},
      {"WIND 1e-400 5", Kind::Invalid, "number out of range"},
      {"WIND 1e400", Kind::Invalid, "number out of range"},
      {"WIND +-1 2", Kind::Invalid, "malformed wind"},
      {"WIND 1 ++2", Kind::Invalid, "malformed wind"},
      {"WIND 0x10 2", Kind::Invalid, "malformed wind"},
      {"WIND .5 5.", Kind::Wind, ""},
      {"WIND 1 +", Kind::Invalid, "malformed wind"},
      {"FOO bar", Kind::Invalid, "unknown command"},
  };
  for (const Case& c : cases) {
    const Command got = parseCommand(c.line);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.line << '"';
    if (c.kind == Kind::Name) {
      EXPECT_EQ(got.name, c.detail);
    }
    if (c.kind == Kind::Invalid) {
      EXPECT_EQ(game::refusalText(got.error), c.detail) << c.line;
    }
  }
}

TEST(Command, WindNumbers) {
  const Command wind = parseCommand("WIND 1.500000 -0.250000");
  EXPECT_EQ(wind.wind.wx, 1.5f);
  EXPECT_EQ(wind.wind.wy, -0.25f);
  const Command huge = parseCommand("WIND 1e300 nan");
  ASSERT_EQ(huge.kind, Command::Kind::Wind);  // read; the game refuses it as not finite
  EXPECT_TRUE(std::isinf(huge.wind.wx));
  EXPECT_TRUE(std::isnan(huge.wind.wy));
}

// The block as the player reads it: every number comes back as the very same float.
TEST(StateBlock, FormatAndRoundTripThroughThePlayersReader) {
  World world(1000, 1000);
  ArenaCloud storm;
  storm.kind = CloudKind::Thunderstorm;
  storm.x = 0.1f;
  storm.y = 999.999939f;
  storm.vx = -1.0e-7f;
  storm.vy = 123456.789f;
  storm.mass = 50;
  world.add(storm);
  ArenaCloud rain;
  rain.x = 3;
  rain.y = 4;
  rain.vx = 1.0f / 3;
  rain.mass = 2.5f;
  world.add(rain);

  const std::string block = formatStateBlock(world, 77, 1);
  EXPECT_EQ(block.substr(0, 21), "BEGIN_STATE 77\nYOU 1\n");
  EXPECT_EQ(block.substr(block.size() - 10), "END_STATE\n");
  EXPECT_EQ(formatStateBlock(world, 5, -1).find("YOU"), std::string::npos);

  game::WorldState read;
  std::size_t start = 0;
  for (std::size_t end = block.find('\n'); end != std::string::npos; end = block.find('\n', start)) {
    const std::string line = block.substr(start, end - start);
    start = end + 1;
    if (!server_link::applyStateLine(read, line.c_str())) break;
  }
  EXPECT_EQ(read.stateNumber, 77);
  EXPECT_EQ(read.ownIndex, 1);
  ASSERT_EQ(read.clouds.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const ArenaCloud& sent = world.clouds()[i];
    EXPECT_EQ(read.clouds[i].x, sent.x);
    EXPECT_EQ(read.clouds[i].y, sent.y);
    EXPECT_EQ(read.clouds[i].vx, sent.vx);
    EXPECT_EQ(read.clouds[i].vy, sent.vy);
    EXPECT_EQ(read.clouds[i].mass, sent.mass);
  }
}

}  // namespace
}  // namespace arena

namespace arena {
namespace {

// The numbers are spelled by std::to_chars, so that every platform sends the same bytes;
// these are the bytes the protocol has always had, glibc's "%.9g", for any float at all.
TEST(StateBlock, NumbersReadAsNineDigitPrintfPrintsThem) {
  World world(1e30, 1e30);
  std::mt19937 rng(3);
  const auto anyFloat = [&rng] {
    for (;;) {
      const std::uint32_t bits = static_cast<std::uint32_t>(rng());
      float value;
      std::memcpy(&value, &bits, sizeof value);
      if (std::isfinite(value)) return value;
    }
  };
  for (int i = 0; i < 20000; ++i) {
    ArenaCloud c;
    c.kind = i % 3 == 0 ? CloudKind::Thunderstorm : CloudKind::Rain;
    c.x = std::fabs(anyFloat()), c.y = std::fabs(anyFloat());
    c.vx = anyFloat(), c.vy = anyFloat(), c.mass = anyFloat();
    c.owner = i % 3 == 0 ? i : -1;
    world.add(c);
  }
  std::string expected = "BEGIN_STATE 12345678901\nYOU 7\n";
  for (const ArenaCloud& c : world.clouds()) {
    char line[256];
    std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g %u %d\n",
                  c.kind == CloudKind::Thunderstorm ? "THUNDERSTORM" : "RAINCLOUD", double{c.x}, double{c.y},
                  double{c.vx}, double{c.vy}, double{c.mass}, static_cast<unsigned>(c.id), c.owner);
    expected += line;
  }
  expected += "END_STATE\n";
  EXPECT_EQ(formatStateBlock(world, 12345678901, 7, game::kFormatWithIds), expected);
}

// The cached block is the block itself, whatever happened since it was formatted: a player
// joining between steps, a step, another client's YOU.
TEST(StateBlock, TheCacheAnswersWhatFormattingWould) {
  GameSettings settings;
  settings.rainClouds = 8;
  Game game(settings);
  StateBlockCache cache;
  const auto same = [&](int own) {
    return cache.block(game.world(), game.frame(), own) == formatStateBlock(game.world(), game.frame(), own);
  };
  EXPECT_TRUE(same(-1));
  const int p = *game.join("p", Controller::Network);
  EXPECT_TRUE(same(game.ownIndex(p)));  // a cloud more, same frame
  EXPECT_TRUE(same(-1));
  ASSERT_FALSE(game.wind(p, {3, 4}).has_value());
  game.step();
  EXPECT_TRUE(same(game.ownIndex(p)));  // everything moved, the rain of the wind is new
  EXPECT_TRUE(same(-1));
}

}  // namespace
}  // namespace arena
