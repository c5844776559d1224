// The replay file: JSON Lines, a header with the settings, then one line per frame with
// every cloud and what happened since the previous frame.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "arena/sim/game.h"

namespace arena {

inline constexpr int kReplayFormatVersion = 1;

class ReplayWriter {
 public:
  /// Opens the file and writes the header; throws std::runtime_error when it cannot.
  ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame);
  /// Writes a frame when the game has reached one (every stepsPerFrame steps).
  void onStep(Game& game);
  /// Writes the last frame, whatever the step.
  void finish(Game& game);

 private:
  void writeFrame(Game& game);

  std::ofstream out_;
  int stepsPerFrame_;
  std::int64_t lastFrame_ = -1;
};

}  // namespace arena
