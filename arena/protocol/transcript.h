// A connection's transcript: every line in and out, stamped with the game time.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "arena/sim/game.h"
#include "arena/system/output_file.h"

namespace arena {

class Transcript {
 public:
  /// Writes to the file at path. A transcript that cannot be created or written is
  /// reported once on standard error, counted (see failedTranscripts) and then left alone:
  /// the connection goes on without it.
  Transcript(const std::string& path, const Game& game);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  /// One line per line of text: '<' what came in, '>' what went out, '+'/'-' the
  /// connection's life. Bytes outside printable ASCII are written as \xNN escapes.
  void note(char direction, std::string_view text);

 private:
  void fail(std::error_code error);

  std::string path_;
  system::OutputFile file_;
  const Game& game_;
};

/// How many transcripts could not be written in full since the program started.
int failedTranscripts();

/// Why no transcript could be written into dir, or "" when one can: tried by creating and
/// removing a file there, so that a folder that refuses them is known before anyone joins.
std::string transcriptDirProblem(const std::string& dir);

}  // namespace arena
