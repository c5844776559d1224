#include "arena/record/replay_writer.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"
#include "arena/record/results.h"
#include "arena/sim/rules.h"
#include "game/protocol_words.h"

namespace arena {

const char* cloudKindWord(const ArenaCloud& c) {
  return c.kind == CloudKind::Thunderstorm ? replay::kThunderstorm : replay::kRain;
}

namespace {

static_assert(game::kMaxShapesPerStep <= replay::kMostShapes && game::kMaxNoteLength <= replay::kMostNoteLength,
              "a replay holds what a player may draw in a step");

// Replays are for watching: two decimals keep the file small and lose nothing visible.
double rounded(double value, double scale = 100) { return std::round(value * scale) / scale; }

nlohmann::json windJson(const game::Wind& wind) { return {rounded(wind.wx, 1000), rounded(wind.wy, 1000)}; }

const char* kindName(Decision::Kind kind) {
  switch (kind) {
    case Decision::Kind::Chase:
      return replay::kChase;
    case Decision::Kind::Evade:
      return replay::kEvade;
    case Decision::Kind::Drift:
      return replay::kDrift;
    case Decision::Kind::Note:
      return replay::kNote;
    case Decision::Kind::Wait:
      break;
  }
  return replay::kWait;
}

const char* shapeName(Shape::Kind kind) {
  switch (kind) {
    case Shape::Kind::Line:
      return replay::kLine;
    case Shape::Kind::Circle:
      return replay::kCircle;
    case Shape::Kind::Cross:
      break;
  }
  return replay::kCross;
}

nlohmann::json shapesJson(const std::vector<Shape>& shapes) {
  nlohmann::json list = nlohmann::json::array();
  for (const Shape& shape : shapes) {
    nlohmann::json one = {shapeName(shape.kind), shape.colour != nullptr ? nlohmann::json(shape.colour) : nullptr};
    for (std::size_t i = 0; i < numbersOf(shape.kind); ++i) one.push_back(rounded(shape.at[i]));
    list.push_back(std::move(one));
  }
  return list;
}

nlohmann::json decisionJson(int player, const Decision& d) {
  nlohmann::json j = {{"type", replay::kDecision}, {"player", player}, {"step", d.step}, {"kind", kindName(d.kind)}};
  // A time that is no number (none was found) would go in as null, which no reader takes
  // for a time: the decision then has none.
  const auto putTime = [&j, &d] {
    if (std::isfinite(d.time)) j["time"] = rounded(d.time, 1000);
  };
  if (d.wind) j["wind"] = windJson(*d.wind);
  if (d.target) {
    j["target"] = *d.target;
    putTime();
    j["aim"] = {rounded(d.aimX), rounded(d.aimY)};
  }
  if (d.threat) {
    j["threat"] = *d.threat;
    putTime();
  }
  if (d.refusedCourses > 0) {
    nlohmann::json refused = nlohmann::json::array();
    for (const Decision::Refusal& r : d.refused) refused.push_back({r.heavier, rounded(r.time, 1000), r.courses});
    j["refused"] = std::move(refused);
    j["refused_courses"] = d.refusedCourses;
  }
  if (d.kind == Decision::Kind::Note) {
    if (!d.note.empty()) j["note"] = d.note;
    j["shapes"] = shapesJson(d.shapes);
  }
  switch (d.check) {
    case Decision::Check::None:
      break;
    case Decision::Check::Match:
      j["check"] = replay::kMatch;
      break;
    case Decision::Check::Mismatch:
      j["check"] = replay::kMismatch;
      if (d.arrived) j["arrived"] = windJson(*d.arrived);
      break;
    case Decision::Check::Skipped:
      j["check"] = replay::kSkipped;
      j["skipped"] = d.skipped;
      break;
  }
  return j;
}

nlohmann::json eventJson(const GameEvent& e) {
  switch (e.type) {
    case GameEvent::Type::Join:
      return {{"type", replay::kJoin}, {"player", e.player}, {"cloud", e.cloud}};
    case GameEvent::Type::Leave:
      return {{"type", replay::kLeave}, {"player", e.player}};
    case GameEvent::Type::Wind:
      return {{"type", replay::kWind},          {"player", e.player}, {"cloud", e.by}, {"wx", rounded(e.wind.wx, 1000)},
              {"wy", rounded(e.wind.wy, 1000)}, {"rain", e.cloud}};
    case GameEvent::Type::Absorb:
      return {{"type", replay::kAbsorb},     {"cloud", e.cloud},        {"by", e.by},          {"player", e.player},
              {"by_player", e.taker.player}, {"by_name", e.taker.name}, {"step", e.taker.step}};
    case GameEvent::Type::Decision:
      return decisionJson(e.player, e.decision);
  }
  return {};
}

// A moved field's change in its steps, exact while the steps are whole numbers a double
// holds (2^53); beyond, in a world far wider than any played, the value goes in whole.
void putMove(std::uint32_t id, std::size_t place, const nlohmann::json& value, double steps, double stepsBefore,
             nlohmann::json& moves, nlohmann::json& changes) {
  constexpr double kExact = 9007199254740992.0;
  if (std::abs(steps) < kExact && std::abs(stepsBefore) < kExact) {
    moves.push_back(static_cast<std::int64_t>(steps - stepsBefore));
    return;
  }
  moves.push_back(0);
  changes.push_back({id, place, value});
}

}  // namespace

ReplayWriter::ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame, ReplayListener* listener)
    : path_(path), listener_(listener), stepsPerFrame_(std::max(1, stepsPerFrame)) {
  if (!path.empty()) {
    std::error_code error;
    file_ = system::OutputFile(path, error);
    if (error) throw std::runtime_error("cannot write the replay to " + path + ": " + error.message());
  }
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
  writeLine(header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ReplayWriter::~ReplayWriter() { close(); }

void ReplayWriter::record(const Game& game, std::vector<GameEvent> events) {
  keep(events);
  if (game.frame() % stepsPerFrame_ == 0) writeFrame(game);
}

void ReplayWriter::finish(const Game& game, std::vector<GameEvent> events) {
  keep(events);
  if (game.frame() != lastFrame_) writeFrame(game);
  // The very scoreboard of --results, so that the page never works out its own.
  writeLine(nlohmann::json{{replay::kResults, resultsJson(game)}}.dump(-1, ' ', false,
                                                                       nlohmann::json::error_handler_t::replace));
  close();
}

void ReplayWriter::keep(std::vector<GameEvent>& events) {
  pending_.insert(pending_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

void ReplayWriter::writeFrame(const Game& game) {
  nlohmann::json frame = {{"frame", game.frame()}, {"time", rounded(game.time(), 1000)}};
  putClouds(game.world(), frame);
  nlohmann::json events = nlohmann::json::array();
  for (const GameEvent& e : pending_) {
    nlohmann::json entry = eventJson(e);
    if (e.type == GameEvent::Type::Join) {
      const Player& p = game.players()[static_cast<std::size_t>(e.player)];
      entry["name"] = p.name;
      entry["kind"] = controllerName(p.controller);
      if (p.contestant) entry["contestant"] = true;
    }
    events.push_back(entry);
  }
  frame["events"] = std::move(events);
  writeLine(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  lastFrame_ = game.frame();
  pending_.clear();
}

// The clouds' news since the frame before: "gone" (ids), "moves" (each moved field of each
// cloud that stays, by id, as its change in steps of 1/scale), "changes" ([id, place,
// value] of what else changed) and "born" (whole clouds). Both lists run by id, as the
// world keeps its clouds.
void ReplayWriter::putClouds(const World& world, nlohmann::json& frame) {
  nlohmann::json gone = nlohmann::json::array(), moves = nlohmann::json::array();
  nlohmann::json changes = nlohmann::json::array(), born = nlohmann::json::array();
  std::vector<WrittenCloud> now;
  now.reserve(world.clouds().size());
  auto before = written_.begin();
  for (const ArenaCloud& c : world.clouds()) {
    for (; before != written_.end() && before->id < c.id; ++before) gone.push_back(before->id);
    WrittenCloud cloud{c.id, replay::cloudValues(c), {}};
    const bool stays = before != written_.end() && before->id == c.id;
    for (std::size_t place = 0; place < replay::kCloudFields; ++place) {
      const replay::CloudField& f = replay::kCloudFieldList[place];
      if (f.written == replay::Written::Move)
        cloud.steps[place] = std::round(cloud.values[place].get<double>() * f.scale);
      if (!stays) continue;
      if (f.written == replay::Written::Change && cloud.values[place] != before->values[place]) {
        changes.push_back({c.id, place, cloud.values[place]});
      } else if (f.written == replay::Written::Move) {
        putMove(c.id, place, cloud.values[place], cloud.steps[place], before->steps[place], moves, changes);
      }
    }
    if (stays) {
      ++before;
    } else {
      born.push_back(nlohmann::json::array_t(cloud.values.begin(), cloud.values.end()));
    }
    now.push_back(std::move(cloud));
  }
  for (; before != written_.end(); ++before) gone.push_back(before->id);
  written_ = std::move(now);
  frame["gone"] = std::move(gone);
  frame["moves"] = std::move(moves);
  frame["changes"] = std::move(changes);
  frame["born"] = std::move(born);
}

// Each line goes to the system in one piece as soon as it is made: a full disk is noticed
// at the frame it spoils, and a crash or a second Ctrl-C leaves every frame before it whole.
void ReplayWriter::writeLine(std::string line) {
  if (listener_ != nullptr) listener_->replayLine(line);
  if (!file_.isOpen()) return;
  line += '\n';
  if (const std::error_code error = file_.write(line)) return fail(error);
  whole_ += line.size();
}

// Said once, when it happens; the game goes on without its replay.
void ReplayWriter::fail(std::error_code error) {
  failed_ = true;
  std::fprintf(stderr, "arena: cannot write the replay to %s: %s\n", path_.c_str(), error.message().c_str());
  if (!file_.isOpen()) return;
  // What got through of the spoilt frame would only be a broken last line. Devices and
  // pipes cannot be cut back, and hold no file to keep whole anyway.
  file_.truncate(whole_);
  (void)file_.close();
}

void ReplayWriter::close() {
  if (const std::error_code error = file_.close()) fail(error);
}

}  // namespace arena
