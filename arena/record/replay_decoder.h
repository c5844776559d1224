// The frames of a replay of any version as every reader draws them: each frame with the
// whole array of every cloud ("clouds", in the places of replay_fields.h). A version 3
// frame holds only what changed since the frame before, and is worked out here from the
// clouds as that frame left them; frames of versions 1 and 2 hold them all already.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"

namespace arena {

class ReplayDecoder {
 public:
  /// For the frames after this header (checked by replay::isHeader).
  explicit ReplayDecoder(const nlohmann::json& header);

  /// The next frame line, checked by replay::isFrame, as a whole frame: {"frame", "time",
  /// "clouds", "events"}. Throws std::invalid_argument, saying why, when the line does not
  /// follow from the frames before it (a cloud gone that was not there, one born twice,
  /// moves that do not match the clouds, more clouds than a world holds).
  nlohmann::json frame(nlohmann::json line);

  int version() const { return version_; }

 private:
  struct Cloud {
    std::array<nlohmann::json, replay::kCloudFields> values;
    std::array<double, replay::kCloudFields> steps{};  ///< a moved field's value in its steps
  };

  void forget(const nlohmann::json& gone);
  void move(const nlohmann::json& moves);
  void change(const nlohmann::json& changes);
  void bear(const nlohmann::json& born);
  nlohmann::json clouds() const;

  int version_;
  std::map<std::uint32_t, Cloud> clouds_;
};

}  // namespace arena
