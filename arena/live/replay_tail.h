// A replay that another process is writing, read as it grows: a league's games are played by
// arenas of their own, and its live view follows the game through the file the game's arena
// writes, line by line, as that arena's own view would be told them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "arena/record/replay_writer.h"

namespace arena {

class ReplayTail {
 public:
  /// A line longer than this (a frame of a world far beyond any the arena plays) is not
  /// waited for: the tail gives up rather than hold it.
  static constexpr std::size_t kLongestLine = std::size_t{64} << 20;

  /// Follows `path`, which need not exist yet; nothing is read before poll().
  ReplayTail(std::string path, ReplayListener& listener, std::size_t longestLine = kLongestLine);

  /// Reads what the file has gained since the last call and tells each whole line. False
  /// once the tail has given up (a line beyond its longest, or the file failed to read).
  bool poll();
  /// Whether the file has been opened (it exists, or existed once the tail looked).
  bool opened() const { return file_ != nullptr; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::string path_;
  ReplayListener& listener_;
  const std::size_t longestLine_;
  // Kept open for the whole game: a file the league removes once the game is recorded can
  // still be read to its end.
  std::unique_ptr<std::FILE, Closer> file_;
  std::string partial_;  ///< the line being written, until its end comes
  bool gaveUp_ = false;
};

}  // namespace arena
