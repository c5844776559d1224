// The SVG chart of every player's mass over time, drawn from a replay's frames one at a time:
// what it keeps is a mass for each frame a player's line is drawn through, not the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace arena {

class MassChart {
 public:
  /// For the players as the whole replay tells them (StoryTeller's players() and clouds(),
  /// after its last frame): who a thunderstorm is, and when each line begins and ends.
  /// `frames`: how many frames will be added, so that their times take no room to spare.
  MassChart(nlohmann::json players, std::vector<std::optional<std::uint32_t>> clouds, std::size_t frames);

  /// The replay's next frame, whole.
  void add(const nlohmann::json& frame);

  /// The chart's text, a piece at a time, titled with the game's seed (the header's).
  void write(const nlohmann::json& seed, const std::function<void(std::string_view)>& out) const;

 private:
  // A stretch of a player's line: a mass for each frame from `first` on.
  struct Line {
    std::size_t first;
    std::vector<double> masses;
  };

  std::size_t playerOf(const nlohmann::json& cloud) const;
  double lastTime(std::size_t p) const;

  nlohmann::json players_;
  std::vector<std::optional<std::uint32_t>> clouds_;
  std::map<std::uint32_t, std::size_t> playerOfCloud_;
  std::vector<double> times_;  ///< each frame's time
  std::vector<std::vector<Line>> lines_;
  std::vector<bool> open_;
  double maxMass_ = 0;
};

}  // namespace arena
