#include "arena/record/replay_decoder.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "arena/record/replay_checks.h"
#include "arena/sim/limits.h"

namespace arena {
namespace {

using nlohmann::json;
using replay::kCloudFieldList;
using replay::kCloudFields;
using replay::Written;

std::uint32_t idOf(const json& id) { return id.get<std::uint32_t>(); }

// The moved fields a replay of the version writes.
std::size_t movedFieldsIn(int version) {
  std::size_t count = 0;
  for (std::size_t place = 0; place < replay::cloudFieldsIn(version); ++place) {
    count += kCloudFieldList[place].written == Written::Move ? 1 : 0;
  }
  return count;
}

}  // namespace

ReplayDecoder::ReplayDecoder(const json& header) : version_(replay::versionOf(header)) {}

json ReplayDecoder::frame(json line) {
  if (version_ < 3) {
    // A field that came after the file's version is none (null) in each of its clouds.
    if (replay::cloudFieldsIn(version_) < kCloudFields) {
      for (json& c : line["clouds"]) c.get_ref<json::array_t&>().resize(kCloudFields);
    }
    return line;
  }
  forget(line["gone"]);
  move(line["moves"]);
  change(line["changes"]);
  bear(line["born"]);
  return {{"frame", std::move(line["frame"])},
          {"time", std::move(line["time"])},
          {"clouds", clouds()},
          {"events", std::move(line["events"])}};
}

void ReplayDecoder::forget(const json& gone) {
  for (const json& id : gone) {
    if (clouds_.erase(idOf(id)) == 0) {
      throw std::invalid_argument("cloud " + id.dump() + " is gone, and was not there");
    }
  }
}

// Each moved field of each cloud still there, by id: its change in steps of 1/scale. A
// value is its steps over the scale, so that the frame holds the very number the arena
// rounded the cloud's to.
void ReplayDecoder::move(const json& moves) {
  const std::size_t perCloud = movedFieldsIn(version_), fields = replay::cloudFieldsIn(version_);
  if (moves.size() != clouds_.size() * perCloud) {
    throw std::invalid_argument(std::to_string(moves.size()) + " moves for " + std::to_string(clouds_.size()) +
                                " clouds of " + std::to_string(perCloud) + " each");
  }
  std::size_t next = 0;
  for (auto& [id, cloud] : clouds_) {
    for (std::size_t place = 0; place < fields; ++place) {
      const replay::CloudField& f = kCloudFieldList[place];
      if (f.written != Written::Move) continue;
      cloud.steps[place] += static_cast<double>(moves[next++].get<std::int64_t>());
      cloud.values[place] = cloud.steps[place] / f.scale;
    }
  }
}

void ReplayDecoder::change(const json& changes) {
  for (const json& c : changes) {
    const auto found = clouds_.find(idOf(c[0]));
    if (found == clouds_.end())
      throw std::invalid_argument("a change of cloud " + c[0].dump() + ", which is not there");
    const std::size_t place = c[1].get<std::size_t>();
    found->second.values[place] = c[2];
    if (kCloudFieldList[place].written == Written::Move) {
      found->second.steps[place] = std::round(c[2].get<double>() * kCloudFieldList[place].scale);
    }
  }
}

void ReplayDecoder::bear(const json& born) {
  for (const json& c : born) {
    Cloud cloud;  // a field that came after the file's version stays none (null)
    for (std::size_t place = 0; place < c.size(); ++place) {
      cloud.values[place] = c[place];
      if (kCloudFieldList[place].written == Written::Move) {
        cloud.steps[place] = std::round(c[place].get<double>() * kCloudFieldList[place].scale);
      }
    }
    if (clouds_.size() >= kMostClouds) {
      throw std::invalid_argument("more clouds than a world holds (" + std::to_string(kMostClouds) + ")");
    }
    if (!clouds_.emplace(idOf(c[replay::kCloudId]), std::move(cloud)).second) {
      throw std::invalid_argument("cloud " + c[replay::kCloudId].dump() + " is born, and was there already");
    }
  }
}

json ReplayDecoder::clouds() const {
  json list = json::array();
  for (const auto& entry : clouds_)
    list.push_back(json::array_t(entry.second.values.begin(), entry.second.values.end()));
  return list;
}

}  // namespace arena
