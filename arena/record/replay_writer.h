// The replay file: JSON Lines, a header with the settings, then one line per frame with
// what changed since the previous frame (the clouds born and gone, how each moved, what
// else about it changed) and what happened, and last the results. Its fields are those
// of replay_format.json.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"
#include "arena/sim/game.h"
#include "arena/system/output_file.h"

namespace arena {

/// A cloud's kind as the replay names it (replay::cloudValues finds it by the cloud's type).
const char* cloudKindWord(const ArenaCloud& c);

/// Takes every replay line as it is made, besides (or instead of) the file: the live view.
class ReplayListener {
 public:
  virtual ~ReplayListener() = default;
  /// Called on the game's own thread: must return at once.
  virtual void replayLine(const std::string& line) = 0;
};

class ReplayWriter {
 public:
  /// Creates the file (none when `path` is empty) and writes the header; throws
  /// std::runtime_error when the file cannot be created. A write that fails later is
  /// reported, not thrown: see ok(). The listener, when given, takes every line too, and
  /// goes on taking them when the file has failed.
  ReplayWriter(const std::string& path, const Game& game, int stepsPerFrame, ReplayListener* listener = nullptr);
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  /// After each step, with what the step handed over (and before the first one, with
  /// Game::takeEvents()): keeps the events for the next frame and writes that frame when
  /// the game has reached one (every stepsPerFrame steps, frame 0 included).
  void record(const Game& game, std::vector<GameEvent> events);
  /// Writes the last frame, whatever the step, unless it is written already, then the
  /// results line, and closes the file; events as for record, usually Game::takeEvents()
  /// once no step follows.
  void finish(const Game& game, std::vector<GameEvent> events);

  /// False once a write has failed. The failure was then reported on standard error,
  /// nothing more is written, and the file ends with the last frame that was written whole.
  bool ok() const { return !failed_; }

 private:
  void keep(std::vector<GameEvent>& events);
  void writeFrame(const Game& game);
  void putClouds(const World& world, nlohmann::json& frame);
  void writeLine(std::string line);
  void fail(std::error_code error);
  void close();

  std::string path_;
  ReplayListener* listener_;
  system::OutputFile file_;
  std::uint64_t whole_ = 0;  ///< bytes of the lines written whole
  bool failed_ = false;
  int stepsPerFrame_;
  std::int64_t lastFrame_ = -1;
  std::vector<GameEvent> pending_;  ///< since the last frame written
  /// Each cloud as the last frame left it, by id: what the next frame writes is what changed.
  struct WrittenCloud {
    std::uint32_t id;
    std::array<nlohmann::json, replay::kCloudFields> values;
    std::array<double, replay::kCloudFields> steps;  ///< a moved field's value in steps of 1/scale
  };
  std::vector<WrittenCloud> written_;
};

}  // namespace arena
