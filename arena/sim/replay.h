// The replay file: JSON Lines, a header with the settings, then one line per frame with
// every cloud and what happened since the previous frame.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "arena/sim/game.h"

namespace arena {

class ReplayWriter {
 public:
  /// Opens the file and writes the header; throws std::runtime_error when it cannot.
  ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame);
  /// After each step, with what the step handed over (and before the first one, with
  /// Game::takeEvents()): keeps the events for the next frame and writes that frame when
  /// the game has reached one (every stepsPerFrame steps, frame 0 included).
  void record(const Game& game, std::vector<GameEvent> events);
  /// Writes the last frame, whatever the step, unless it is written already; events as
  /// for record, usually Game::takeEvents() once no step follows.
  void finish(const Game& game, std::vector<GameEvent> events);

 private:
  void keep(std::vector<GameEvent>& events);
  void writeFrame(const Game& game);

  std::ofstream out_;
  int stepsPerFrame_;
  std::int64_t lastFrame_ = -1;
  std::vector<GameEvent> pending_;  ///< since the last frame written
};

}  // namespace arena
