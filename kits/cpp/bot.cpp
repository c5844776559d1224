// kit_bot: a starter bot for the arena, in C++, on the project's own protocol words (game/),
// line reading (link/) and sockets and clock (platform/).
//
//     kit_bot [PORT] [NAME]      PORT: 1986, or $ARENA_PORT;  NAME: cppbot
//
// Every 0.801 s it asks for the world, picks a wind for its thunderstorm and blows it: it
// chases lighter clouds it can reach, dodges heavier ones and keeps off the walls, and tells
// the replay page why (NOTE) and shows it (DRAW). Change decide() and make it yours.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "game/protocol_words.h"
#include "game/rules.h"
#include "link/protocol.h"
#include "platform/clock.h"

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

struct Cloud {
  double x, y, vx, vy, mass, r;
  long id;  // FORMAT 2 gives the cloud's id (and its owner); without it, the index stands in
  bool storm;
};

struct Decision {
  double wx = 0, wy = 0;  // no wind when both are 0
  std::string note;
  std::vector<std::string> shapes;  // what follows "DRAW "
};

server_link::ServerConnection link(std::cout);

// One command out, one line back; ConnectionLost when the server has closed the game.
std::string ask(const std::string& command) {
  const std::string line = command + "\n";
  server_link::sendCommand(link, line.data(), line.size());
  char reply[game::kStateLineCapacity + 1];
  server_link::readLine(link, reply, game::kStateLineCapacity);
  if (!server_link::isEnabled(link)) throw server_link::ConnectionLost("closed");
  return reply;
}

// The world: the link's own parser reads each line, we add the ids. False on a refusal.
bool fetchState(game::WorldState& world, std::vector<Cloud>& clouds) {
  std::string line = ask(game::kGetStateCommand);
  if (line.rfind(game::kBeginState, 0) != 0) return false;
  char next[game::kStateLineCapacity + 1];
  do {
    if (server_link::isCloudLine(line.c_str())) {
      const game::Cloud& c = world.clouds.back();
      std::istringstream words(line);
      std::string key, skip;
      long id = 0;
      if (!(words >> key >> skip >> skip >> skip >> skip >> skip >> id)) id = static_cast<long>(clouds.size());
      clouds.push_back({c.x, c.y, c.vx, c.vy, c.mass, std::sqrt(double{c.mass}), id, key == game::kThunderstorm});
    }
    server_link::readLine(link, next, game::kStateLineCapacity);
    line = next;
  } while (server_link::applyStateLine(world, line.c_str()));
  return true;
}

// Seconds until `me`, moving at (vx, vy), touches `other` if both coast straight on; kNever if
// not within horizon. Walls are left out: good enough a few seconds ahead.
double contact(const Cloud& me, double vx, double vy, const Cloud& other, double horizon) {
  const double dx = other.x - me.x, dy = other.y - me.y, dvx = other.vx - vx, dvy = other.vy - vy;
  const double gap = dx * dx + dy * dy - (me.r + other.r) * (me.r + other.r);
  if (gap <= 0) return 0;
  const double a = dvx * dvx + dvy * dvy, b = dx * dvx + dy * dvy;
  if (b >= 0 || b * b < a * gap) return kNever;  // drifting apart, or passing clear
  const double t = (-b - std::sqrt(b * b - a * gap)) / a;
  return t <= horizon ? t : kNever;
}

template <typename... Args>
std::string printed(const char* pattern, Args... args) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

const char* kind(const Cloud& c) { return c.storm ? "storm" : "rain"; }

Decision decide(const Cloud& me, const std::vector<Cloud>& clouds, double width, double height, double timeLeft) {
  Decision out;
  const double k = std::sqrt(me.mass) / game::kWindFactor;  // wind per unit of velocity change
  const auto shape = [&](const char* what, const std::vector<double>& numbers, const char* colour) {
    std::string text = what;
    for (double n : numbers) text += printed(" %.2f", n);
    out.shapes.push_back(text + " " + colour);
  };
  shape(game::kDrawLine, {me.x, me.y, me.x + 3 * me.vx, me.y + 3 * me.vy}, "grey");  // where I drift to
  // When a course first meets a cloud of at least `mass` (on equal mass the older wins: fear those too).
  const auto firstThreat = [&](double vx, double vy, double mass, double horizon, const Cloud** who) {
    double first = kNever;
    for (const Cloud& c : clouds) {
      const double t = &c == &me || c.mass < mass ? kNever : contact(me, vx, vy, c, horizon);
      if (t < first) {
        first = t;
        if (who != nullptr) *who = &c;
      }
    }
    return first;
  };
  const auto inside = [&](double x, double y, double margin) {
    return margin <= x && x <= width - margin && margin <= y && y <= height - margin;
  };

  // 1. Already on course for a lighter cloud, with nothing heavier in the way? Coast: it is free.
  const Cloud* prey = nullptr;
  const Cloud* threat = nullptr;
  double tPrey = kNever;
  for (const Cloud& c : clouds) {
    const double t = c.mass < 0.9 * me.mass ? contact(me, me.vx, me.vy, c, 15) : kNever;
    if (t < tPrey) {
      tPrey = t;
      prey = &c;
    }
  }
  const double tThreat = firstThreat(me.vx, me.vy, me.mass, 15, &threat);
  if (prey != nullptr && tThreat > tPrey + 2) {
    shape(game::kDrawCircle, {prey->x, prey->y, prey->r + 3}, "green");
    out.note = printed("coast to #%ld (%s, mass %.1f) in %.1f s", prey->id, kind(*prey), prey->mass, tPrey);
    return out;
  }

  // 2. Plan a chase: one wind now to meet a lighter cloud t seconds from now, where it will be.
  double bestScore = -kNever, bestT = 0, ax = 0, ay = 0;
  const Cloud* target = nullptr;
  for (const Cloud& c : clouds) {
    for (double t : {1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 11.0, 15.0}) {
      const double x = c.x + c.vx * t, y = c.y + c.vy * t;
      // A meeting after the end is no gain; near a wall it will have bounced, and there is no room to dodge.
      if (&c == &me || t >= timeLeft || !inside(x, y, me.r + 20)) continue;
      const double wx = ((x - me.x) / t - me.vx) * k, wy = ((y - me.y) / t - me.vy) * k;
      const double cost = std::hypot(wx, wy);                                 // the mass the wind takes from us
      if (cost > 0.5 * c.mass || c.mass >= 0.9 * (me.mass - cost)) continue;  // not worth it, or no longer lighter
      if (firstThreat(me.vx + wx / k, me.vy + wy / k, me.mass - cost, t + 2, nullptr) < kNever) continue;
      const double score = (c.mass - cost) / (t + 5);  // mass per second, with a bias towards sure things
      if (score > bestScore) {
        bestScore = score, target = &c, bestT = t, ax = x, ay = y;
        out.wx = wx, out.wy = wy;
      }
    }
  }
  if (target != nullptr) {
    shape(game::kDrawLine, {me.x, me.y, ax, ay}, "green");
    shape(game::kDrawCircle, {target->x, target->y, target->r + 3}, "green");
    out.note = printed("chase #%ld (%s, mass %.1f) to meet it in %.1f s, paying %.2f", target->id, kind(*target),
                       target->mass, bestT, std::hypot(out.wx, out.wy));
    return out;
  }

  // 3. Something heavier on its way? The least wind that turns us clear of it, off the walls.
  if (tThreat < 6) {
    shape(game::kDrawLine, {me.x, me.y, threat->x, threat->y}, "red");
    shape(game::kDrawCross, {threat->x, threat->y}, "red");
    out.note = printed("no way clear of #%ld (%s, mass %.1f), due in %.1f s", threat->id, kind(*threat), threat->mass,
                       tThreat);
    for (double share : {0.03, 0.08, 0.15, 0.25, 0.4}) {
      for (int angle = 0; angle < 360; angle += 30) {
        const double turn = angle * std::numbers::pi / 180;
        const double wx = share * me.mass * std::cos(turn), wy = share * me.mass * std::sin(turn);
        const double vx = me.vx + wx / k, vy = me.vy + wy / k;
        if (firstThreat(vx, vy, me.mass * (1 - share), 6, nullptr) == kNever &&
            inside(me.x + 3 * vx, me.y + 3 * vy, me.r + 5)) {
          out.wx = wx, out.wy = wy;
          out.note =
              printed("dodge #%ld (%s, mass %.1f) due in %.1f s", threat->id, kind(*threat), threat->mass, tThreat);
          return out;
        }
      }
    }
    return out;
  }
  out.note = "wait: nothing worth a wind";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("ARENA_PORT");
  const std::string port = argc > 1 ? argv[1] : env != nullptr ? env : game::kServerPortText;
  const std::string name = argc > 2 ? argv[2] : "cppbot";
  platform::startSockets();
  for (int tries = 0; tries < 100 && !server_link::isEnabled(link); ++tries) {  // the arena may still be starting
    if (tries > 0) platform::sleepMilliseconds(100);
    server_link::connectToServer(link, game::kServerHost, port.c_str());
  }
  if (!server_link::isEnabled(link)) return 1;
  try {
    if (ask(std::string(game::kNameCommand) + " " + name) != "OK") {
      std::cout << name << ": the arena would not seat us\n";
      return 1;
    }
    // WORLD and FORMAT are newer than the game: an older arena says "ERROR unknown command".
    std::istringstream facts(ask(game::kWorldCommand));
    std::string word;
    double width = 800, height = 800, stepSeconds = 0.020025, endStep = kNever;
    bool lockstep = false;  // there the server holds each state until the next frame
    const bool knowsWorld = facts >> word && word == game::kWorldCommand;
    while (knowsWorld && facts >> word) {
      const std::string key = word.substr(0, word.find('=')), value = word.substr(word.find('=') + 1);
      if (key == "width") width = std::atof(value.c_str());
      if (key == "height") height = std::atof(value.c_str());
      if (key == "step_seconds") stepSeconds = std::atof(value.c_str());
      if (key == "end_step") endStep = std::atof(value.c_str());
      if (key == "clock") lockstep = value == "lockstep";
    }
    const bool withIds = ask(std::string(game::kFormatCommand) + " 2") == "OK";
    std::cout << name << ": a " << width << "x" << height << " world, " << (lockstep ? "lockstep" : "real-time")
              << " clock, cloud ids " << (withIds ? "yes" : "no") << std::endl;
    std::uint32_t turnStart = platform::millisecondClock();
    for (;;) {
      game::WorldState world;
      std::vector<Cloud> clouds;
      if (!fetchState(world, clouds)) continue;     // a refusal instead of a state: just ask again
      const bool alive = game::hasOwnCloud(world);  // no YOU line once our thunderstorm is absorbed
      if (alive) {
        const Cloud& me = clouds[static_cast<std::size_t>(world.ownIndex)];
        const Decision d = decide(me, clouds, width, height, (endStep - world.stateNumber) * stepSeconds);
        ask(std::string(game::kNoteCommand) + " " + d.note.substr(0, game::kMaxNoteLength));  // OK or ERROR: play on
        for (const std::string& s : d.shapes) ask(std::string(game::kDrawCommand) + " " + s);
        if (d.wx != 0 || d.wy != 0) {
          char wind[128];  // "WIND %f %f\n", as zephy writes it; ask() adds its own "\n"
          const int length =
              game::formatWindCommand(wind, sizeof wind, static_cast<float>(d.wx), static_cast<float>(d.wy));
          ask(std::string(wind, static_cast<std::size_t>(length) - 1));  // a refused wind just means none this time
        }
      }
      if (!alive || !lockstep) {  // absorbed, or real time: one look per period
        const std::uint32_t spent = platform::millisecondClock() - turnStart;
        if (spent < 801) platform::sleepMilliseconds(801 - spent);
        turnStart = platform::millisecondClock();
      }
    }
  } catch (const server_link::ConnectionLost&) {
    std::cout << name << ": the server closed the game" << std::endl;
  }
  platform::stopSockets();
  return 0;
}
