#include "arena/record/story.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "arena/record/page_arrays.h"
#include "arena/record/replay_format.h"
#include "arena/sim/exact_math.h"

namespace arena {
namespace {

using nlohmann::json;

double tenth(double value) { return std::round(value * 10) / 10; }
double thousandth(double value) { return std::round(value * 1000) / 1000; }

// A wind this big, as a share of the world's typical thunderstorm, goes into the page's log:
// the many small ones of steering would bury the moves that matter. Measured against the
// world rather than the blower, whose own mass shrinks with every wind until a puff of 0.04
// counts as large; and never one the page would print as 0.0.
constexpr double kNotableWind = 0.1;
constexpr double kSmallestToldWind = 0.1;

// The mean mass of the frame's thunderstorms, or 0 when there are none.
template <typename Index>
double meanStormMass(const Index& clouds) {
  double total = 0;
  std::size_t storms = 0;
  for (const auto& entry : clouds) {
    if (entry.second.rain) continue;
    total += entry.second.mass;
    ++storms;
  }
  return storms == 0 ? 0 : total / static_cast<double>(storms);
}

json playerEntry(int id, const json& name, const json& kind, std::size_t join) {
  const bool zephy = name.is_string() && kind.is_string() && isZephy(name.get<std::string>(), kind.get<std::string>());
  return {{"id", id},         {"name", name},        {"kind", kind},           {"zephy", zephy},        {"join", join},
          {"leave", nullptr}, {"absorbed", nullptr}, {"absorbed_by", nullptr}, {"absorbed_at", nullptr}};
}

// What the page draws of a decision: the replay's own entry (every field it declares but
// the step, which the frame stands for), at its frame.
json decisionEntry(const json& e, std::size_t frame) {
  json entry = {{"i", frame}};
  for (const replay::Field& field : replay::kDecisionFieldList) {
    const std::string key(field.name);
    // A null is a time an older arena could not write: none, as the page reads it.
    if (key != "step" && e.contains(key) && !e[key].is_null()) entry[key] = e[key];
  }
  return entry;
}

}  // namespace

bool isZephy(const std::string& name, const std::string& kind) {
  return kind == "zephy" || (kind == "network" && name == "zephy");
}

StoryTeller::StoryTeller(const json& header, std::size_t frames)
    : stepSeconds_(header.contains("step_seconds") && header["step_seconds"].is_number() ? header["step_seconds"]
                                                                                         : json()),
      // Positions keep a tenth of a unit in small worlds and whole units in large ones, where
      // a unit is less than a pixel of a 640-pixel canvas anyway.
      side_(std::max(header.value("width", 1000.0), header.value("height", 1000.0))) {
  frameSteps_.reserve(frames);
  for (const json& p : header["players"]) {
    const int id = p["id"].get<int>();
    players_[id] = playerEntry(id, p["name"], p.value("kind", json("?")), 0);  // joined before frame 0
  }
}

// Whole units go in as integers: "614" rather than "614.0", on every cloud of every frame;
// beyond 2^53 a double holds only whole numbers anyway, and may not fit an integer.
json StoryTeller::place(double v) const {
  constexpr double kWhole = 9007199254740992.0;
  return side_ >= 640 && std::abs(v) < kWhole ? json(static_cast<std::int64_t>(std::round(v))) : json(tenth(v));
}

StoryTeller::CloudIndex StoryTeller::cloudsOf(const json& frame) {
  CloudIndex index;
  for (const json& c : frame["clouds"]) {
    const CloudAt cloud{c[replay::kCloudX].get<double>(), c[replay::kCloudY].get<double>(),
                        c[replay::kCloudMass].get<double>(), c[replay::kCloudOwner].get<int>(),
                        c[replay::kCloudKind] == replay::kRain};
    index[c[replay::kCloudId].get<std::uint32_t>()] = cloud;
  }
  return index;
}

// The cloud in the first index that has it.
const StoryTeller::CloudAt* StoryTeller::findCloud(std::uint32_t id, const CloudIndex& first, const CloudIndex& second) {
  for (const CloudIndex* index : {&first, &second}) {
    const auto found = index->find(id);
    if (found != index->end()) return &found->second;
  }
  return nullptr;
}

// Where the player's cloud is: as the frame shows it, or as the one before did.
void StoryTeller::locate(json& entry, int player, const CloudIndex& now) const {
  const auto cloud = cloudOf_.find(player);
  const CloudAt* c = cloud != cloudOf_.end() ? findCloud(cloud->second, now, before_) : nullptr;
  for (const CloudIndex* index : {&now, &before_}) {
    for (auto it = index->begin(); c == nullptr && it != index->end(); ++it) {
      if (!it->second.rain && it->second.owner == player) c = &it->second;
    }
  }
  if (c == nullptr) return;
  entry["x"] = place(c->x);
  entry["y"] = place(c->y);
}

// Version 1 does not say who absorbed a cloud: the survivor's owner as the frame shows it,
// by the rule the game itself follows.
std::pair<int, std::string> StoryTeller::absorberOf(const json& e, const CloudIndex& now) const {
  if (e.contains("by_player") && e.contains("by_name")) {
    return {e["by_player"].get<int>(), e["by_name"].get<std::string>()};
  }
  const CloudAt* survivor = e.contains("by") ? findCloud(e["by"].get<std::uint32_t>(), now, before_) : nullptr;
  const int owner = survivor != nullptr ? survivor->owner : -1;
  const auto player = players_.find(owner);
  if (owner >= 0 && player != players_.end() && player->second["name"].is_string()) {
    return {owner, player->second["name"].get<std::string>()};
  }
  return {-1, survivor != nullptr && survivor->rain ? "rain" : "storm"};
}

StoryTeller::News StoryTeller::add(const json& frameLine, bool withFrame) {
  frameSteps_.push_back(frameLine["frame"].get<double>());
  const CloudIndex now = cloudsOf(frameLine);
  News news;
  json winds = json::array(), absorbed = json::array();
  for (const json& e : frameLine["events"]) tellEvent(e, frameLine, now, news, winds, absorbed);
  if (withFrame) news.frame = compactFrame(frameLine, std::move(winds), std::move(absorbed));
  before_ = now;
  return news;
}

// One event of the frame into the news; false when it is not shown as an event of its own.
bool StoryTeller::tellEvent(const json& e, const json& frameLine, const CloudIndex& now, News& news, json& winds,
                            json& absorbed) {
  const std::size_t i = frameSteps_.size() - 1;
  const std::string type = e["type"].get<std::string>();
  json entry = {{"i", i}, {"t", frameLine["time"]}, {"type", type}};
  if (type == replay::kJoin) {
    const int id = e["player"].get<int>();
    const auto known = players_.find(id);
    const std::size_t join = known != players_.end() ? known->second["join"].get<std::size_t>() : i;
    players_[id] = playerEntry(id, e["name"], e["kind"], join);
    if (e.contains("cloud") && e["cloud"].is_number_unsigned()) {
      cloudOf_[id] = e["cloud"].get<std::uint32_t>();
      // A player keeps its thunderstorm for life: after it leaves, the page follows the
      // storm it left behind by this id.
      players_[id]["cloud"] = cloudOf_[id];
    }
    // Only where the replay marks it: the program the game was played for.
    if (e.contains("contestant") && e["contestant"] == true) players_[id]["contestant"] = true;
    entry["player"] = id;
    locate(entry, id, now);
    news.playersChanged = true;
  } else if (type == replay::kLeave) {
    const int id = e["player"].get<int>();
    const auto known = players_.find(id);
    if (known != players_.end() && known->second["leave"].is_null()) known->second["leave"] = i;
    entry["player"] = id;
    locate(entry, id, now);
    news.playersChanged = true;
  } else if (type == replay::kWind) {
    json wind(page::kWindFields, nullptr);
    wind[page::kWindPlayer] = e["player"];
    wind[page::kWindCloud] = e["cloud"];
    wind[page::kWindX] = e["wx"];
    wind[page::kWindY] = e["wy"];
    winds.push_back(std::move(wind));
    const double size = exactHypot(e["wx"].get<double>(), e["wy"].get<double>());
    // The first frame has nothing before it: the world as it is after the winds.
    const double typical = meanStormMass(before_.empty() ? now : before_);
    if (size < kSmallestToldWind || size < kNotableWind * typical) return false;
    entry["player"] = e["player"];
    entry["size"] = thousandth(size);
    locate(entry, e["player"].get<int>(), now);
  } else if (type == replay::kAbsorb) {
    const int owner = e.contains("player") ? e["player"].get<int>() : -1;
    const CloudAt* gone = findCloud(e["cloud"].get<std::uint32_t>(), before_, now);
    if (gone != nullptr) {
      json ring(page::kAbsorbedFields, nullptr);
      ring[page::kAbsorbedX] = tenth(gone->x);
      ring[page::kAbsorbedY] = tenth(gone->y);
      ring[page::kAbsorbedR] = tenth(std::sqrt(std::max(0.0, gone->mass)));
      ring[page::kAbsorbedOwner] = owner;
      absorbed.push_back(std::move(ring));
    }
    if (owner < 0) return false;  // rain, or a cloud its player left: nobody's fate
    const auto [by, byName] = absorberOf(e, now);
    // The step is the time the game gave the absorbed player; the frame comes a little later.
    if (e.contains("step") && stepSeconds_.is_number()) {
      entry["t"] = static_cast<double>(e["step"].get<std::int64_t>()) * stepSeconds_.get<double>();
    }
    entry["player"] = owner;
    entry["by"] = by;
    entry["by_name"] = byName;
    if (gone != nullptr) {
      entry["x"] = place(gone->x);
      entry["y"] = place(gone->y);
    }
    const auto victim = players_.find(owner);
    if (victim != players_.end() && victim->second["absorbed"].is_null()) {
      victim->second["absorbed"] = i;
      victim->second["absorbed_by"] = byName;
      victim->second["absorbed_at"] = entry["t"];
    }
    news.playersChanged = true;
  } else if (type == replay::kDecision) {
    // The last frame at or before the decision's step: the world it looked at, or the
    // nearest one shown before it. A player that joined between two frames may decide on
    // the world of the earlier one: its decision stands from its join, as the player does.
    const auto after = std::upper_bound(frameSteps_.begin(), frameSteps_.end(), e["step"].get<double>());
    std::size_t frame = after == frameSteps_.begin() ? 0 : static_cast<std::size_t>(after - frameSteps_.begin()) - 1;
    const auto player = players_.find(e["player"].get<int>());
    if (player != players_.end()) frame = std::max(frame, player->second["join"].get<std::size_t>());
    news.decisions.push_back(decisionEntry(e, frame));
    return false;
  } else {
    return false;
  }
  news.events.push_back(std::move(entry));
  return true;
}

// Each cloud as the page keeps it: the fields replay_format.json gives the page, in the
// forms it names.
json StoryTeller::compactFrame(const json& frameLine, json winds, json absorbed) const {
  json clouds = json::array();
  for (const json& c : frameLine["clouds"]) {
    json cloud(page::kCloudFields, nullptr);
    for (std::size_t place = 0; place < page::kCloudFields; ++place) {
      const json& value = c[page::kCloudFrom[place]];
      // A field an older replay does not have is none.
      switch (value.is_number() ? page::kCloudForm[place] : replay::PageForm::Copy) {
        case replay::PageForm::Place:
          cloud[place] = this->place(value.get<double>());
          break;
        case replay::PageForm::Thousandth:
          cloud[place] = thousandth(value.get<double>());
          break;
        case replay::PageForm::Copy:
        case replay::PageForm::None:
          cloud[place] = value;
          break;
      }
    }
    clouds.push_back(std::move(cloud));
  }
  json frame(page::kFrameFields, nullptr);
  frame[page::kFrameStep] = frameLine["frame"];
  frame[page::kFrameTime] = frameLine["time"];
  frame[page::kFrameClouds] = std::move(clouds);
  frame[page::kFrameWinds] = std::move(winds);
  frame[page::kFrameAbsorbed] = std::move(absorbed);
  return frame;
}

json StoryTeller::players() const {
  json list = json::array();
  for (int id = 0; !players_.empty() && id <= players_.rbegin()->first; ++id) {
    const auto found = players_.find(id);
    list.push_back(found != players_.end() ? found->second : playerEntry(id, "?", "?", 0));
  }
  return list;
}

std::vector<std::optional<std::uint32_t>> StoryTeller::clouds() const {
  std::vector<std::optional<std::uint32_t>> list;
  for (int id = 0; !players_.empty() && id <= players_.rbegin()->first; ++id) {
    const auto cloud = cloudOf_.find(id);
    list.push_back(cloud != cloudOf_.end() ? std::optional(cloud->second) : std::nullopt);
  }
  return list;
}

}  // namespace arena
