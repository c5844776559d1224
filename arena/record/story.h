// What a replay tells a person, frame by frame: who joined, left and was absorbed by whom,
// the notable winds, each decision at the frame of the world it looked at, and the
// compact frames the page draws. The replay page reads a whole file through it; the live
// view one frame at a time, while the game is played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace arena {

class StoryTeller {
 public:
  /// What one frame adds to the story. Frame indexes (`i`) count the replay's frames from 0.
  struct News {
    nlohmann::json frame;  ///< the page's compact frame (page_arrays.h), when asked for
    nlohmann::json events = nlohmann::json::array();
    nlohmann::json decisions = nlohmann::json::array();
    bool playersChanged = false;  ///< a join, a leave or an absorption of a player
  };

  /// The replay's header line, checked by whoever read it; `frames`, when known, how many
  /// frames will be told, so that what is kept of each takes no room to spare.
  explicit StoryTeller(const nlohmann::json& header, std::size_t frames = 0);

  /// Takes the next frame line (checked as for the header).
  News add(const nlohmann::json& frameLine, bool withFrame = true);

  /// Every player, in id order, with the frames of its join, leave and absorption.
  nlohmann::json players() const;
  /// Each player's thunderstorm, when its join names it; in id order as players().
  std::vector<std::optional<std::uint32_t>> clouds() const;
  std::size_t frames() const { return frameSteps_.size(); }

 private:
  struct CloudAt {
    double x, y, mass;
    int owner;
    bool rain;
  };
  using CloudIndex = std::map<std::uint32_t, CloudAt>;

  static CloudIndex cloudsOf(const nlohmann::json& frame);
  static const CloudAt* findCloud(std::uint32_t id, const CloudIndex& first, const CloudIndex& second);
  nlohmann::json place(double v) const;
  void locate(nlohmann::json& entry, int player, const CloudIndex& now) const;
  bool tellEvent(const nlohmann::json& e, const nlohmann::json& frameLine, const CloudIndex& now, News& news,
                 nlohmann::json& winds, nlohmann::json& absorbed);
  std::pair<int, std::string> absorberOf(const nlohmann::json& e, const CloudIndex& now) const;
  nlohmann::json compactFrame(const nlohmann::json& frameLine, nlohmann::json winds, nlohmann::json absorbed) const;

  nlohmann::json stepSeconds_;
  double side_;
  std::map<int, nlohmann::json> players_;
  std::map<int, std::uint32_t> cloudOf_;
  std::vector<double> frameSteps_;
  CloudIndex before_;
};

/// Whether a player's line and cloud are drawn to stand out: the built-in zephy, whatever
/// its name, and a network player that calls itself zephy.
bool isZephy(const std::string& name, const std::string& kind);

}  // namespace arena
