#include "arena/sim/replay.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arena/sim/rules.h"

namespace arena {
namespace {

// Replays are for watching: two decimals keep the file small and lose nothing visible.
double rounded(double value, double scale = 100) { return std::round(value * scale) / scale; }

nlohmann::json eventJson(const GameEvent& e) {
  switch (e.type) {
    case GameEvent::Type::Join:
      return {{"type", "join"}, {"player", e.player}, {"cloud", e.cloud}};
    case GameEvent::Type::Leave:
      return {{"type", "leave"}, {"player", e.player}};
    case GameEvent::Type::Wind:
      return {{"type", "wind"}, {"player", e.player}, {"cloud", e.by}, {"wx", rounded(e.wind.wx, 1000)},
              {"wy", rounded(e.wind.wy, 1000)}, {"rain", e.cloud}};
    case GameEvent::Type::Absorb:
      return {{"type", "absorb"}, {"cloud", e.cloud}, {"by", e.by}, {"player", e.player}};
  }
  return {};
}

}  // namespace

ReplayWriter::ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame)
    : out_(path), stepsPerFrame_(std::max(1, stepsPerFrame)) {
  if (!out_) throw std::runtime_error("cannot write the replay to " + path);
  const GameSettings& s = game.settings();
  nlohmann::json header = {{"format", "arena-replay"},
                           {"version", kReplayFormatVersion},
                           {"seed", s.seed},
                           {"width", s.width},
                           {"height", s.height},
                           {"step_seconds", kStepSeconds},
                           {"steps_per_frame", stepsPerFrame_},
                           {"duration", s.durationSeconds},
                           {"rain_clouds", s.rainClouds},
                           {"player_mass", s.playerMass},
                           {"players", nlohmann::json::array()}};
  for (const Player& p : game.players()) {
    header["players"].push_back({{"id", p.id}, {"name", p.name}, {"kind", controllerName(p.controller)}});
  }
  out_ << header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void ReplayWriter::onStep(Game& game) {
  if (game.frame() % stepsPerFrame_ == 0) writeFrame(game);
}

void ReplayWriter::finish(Game& game) {
  if (game.frame() != lastFrame_) writeFrame(game);
  out_.flush();
}

void ReplayWriter::writeFrame(Game& game) {
  nlohmann::json clouds = nlohmann::json::array();
  for (const ArenaCloud& c : game.world().clouds()) {
    clouds.push_back({c.id, c.kind == CloudKind::Thunderstorm ? "T" : "R", c.owner, rounded(c.x),
                      rounded(c.y), rounded(c.vx), rounded(c.vy), rounded(c.mass, 1000)});
  }
  nlohmann::json events = nlohmann::json::array();
  for (const GameEvent& e : game.takeEvents()) {
    nlohmann::json entry = eventJson(e);
    if (e.type == GameEvent::Type::Join) {
      const Player& p = game.players()[static_cast<std::size_t>(e.player)];
      entry["name"] = p.name;
      entry["kind"] = controllerName(p.controller);
    }
    events.push_back(entry);
  }
  out_ << nlohmann::json{{"frame", game.frame()}, {"time", rounded(game.time(), 1000)},
                         {"clouds", clouds}, {"events", events}}
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
       << '\n';
  lastFrame_ = game.frame();
}

}  // namespace arena
