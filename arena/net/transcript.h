// A connection's transcript: every line in and out, stamped with the game time.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "arena/sim/game.h"

namespace arena {

class Transcript {
 public:
  /// Writes to the file at path; a transcript that cannot be opened writes nothing.
  Transcript(const std::string& path, const Game& game);

  /// One line per line of text: '<' what came in, '>' what went out, '+'/'-' the
  /// connection's life. Bytes outside printable ASCII are written as \xNN escapes.
  void note(char direction, std::string_view text);

 private:
  std::ofstream out_;
  const Game& game_;
};

}  // namespace arena
