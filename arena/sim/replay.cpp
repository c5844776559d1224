#include "arena/sim/replay.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arena/sim/replay_format.h"
#include "arena/sim/rules.h"

namespace arena {
namespace {

// Replays are for watching: two decimals keep the file small and lose nothing visible.
double rounded(double value, double scale = 100) { return std::round(value * scale) / scale; }

nlohmann::json eventJson(const GameEvent& e) {
  switch (e.type) {
    case GameEvent::Type::Join:
      return {{"type", replay::kJoin}, {"player", e.player}, {"cloud", e.cloud}};
    case GameEvent::Type::Leave:
      return {{"type", replay::kLeave}, {"player", e.player}};
    case GameEvent::Type::Wind:
      return {{"type", replay::kWind}, {"player", e.player}, {"cloud", e.by}, {"wx", rounded(e.wind.wx, 1000)},
              {"wy", rounded(e.wind.wy, 1000)}, {"rain", e.cloud}};
    case GameEvent::Type::Absorb:
      return {{"type", replay::kAbsorb}, {"cloud", e.cloud}, {"by", e.by}, {"player", e.player}};
  }
  return {};
}

}  // namespace

ReplayWriter::ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame)
    : out_(path), stepsPerFrame_(std::max(1, stepsPerFrame)) {
  if (!out_) throw std::runtime_error("cannot write the replay to " + path);
  const GameSettings& s = game.settings();
  nlohmann::json header = {{"format", replay::kFormat},
                           {"version", replay::kVersion},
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

void ReplayWriter::record(const Game& game, std::vector<GameEvent> events) {
  keep(events);
  if (game.frame() % stepsPerFrame_ == 0) writeFrame(game);
}

void ReplayWriter::finish(const Game& game, std::vector<GameEvent> events) {
  keep(events);
  if (game.frame() != lastFrame_) writeFrame(game);
  out_.flush();
}

void ReplayWriter::keep(std::vector<GameEvent>& events) {
  pending_.insert(pending_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

void ReplayWriter::writeFrame(const Game& game) {
  nlohmann::json clouds = nlohmann::json::array();
  for (const ArenaCloud& c : game.world().clouds()) {
    nlohmann::json cloud(replay::kCloudFields, nullptr);
    cloud[replay::kCloudId] = c.id;
    cloud[replay::kCloudKind] = c.kind == CloudKind::Thunderstorm ? replay::kThunderstorm : replay::kRain;
    cloud[replay::kCloudOwner] = c.owner;
    cloud[replay::kCloudX] = rounded(c.x);
    cloud[replay::kCloudY] = rounded(c.y);
    cloud[replay::kCloudVx] = rounded(c.vx);
    cloud[replay::kCloudVy] = rounded(c.vy);
    cloud[replay::kCloudMass] = rounded(c.mass, 1000);
    clouds.push_back(std::move(cloud));
  }
  nlohmann::json events = nlohmann::json::array();
  for (const GameEvent& e : pending_) {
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
  pending_.clear();
}

}  // namespace arena
