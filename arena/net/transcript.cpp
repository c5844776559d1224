/*
 * Splits text at newlines, stamps and escapes each piece, and flushes the file at the end of a
 * call.
 */
#include "arena/net/transcript.h"

#include <cstdio>

namespace arena {
namespace {

// Transcripts show what came in, but never let a client write raw bytes into them.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      char escaped[8];
      // Without the cast a negative char would widen to FFFFFFE9 instead of E9.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

Transcript::Transcript(const std::string& path, const Game& game) : out_(path), game_(game) {}

void Transcript::note(char direction, std::string_view text) {
  if (!out_.is_open()) return;
  const double time = game_.time();
  std::size_t start = 0;
  do {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Empty pieces are skipped except the first, so an empty text still leaves one stamped line,
    // while "a\n\nb\n" gives two, a and b.
    if (end > start || start == 0) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%10.3f %c ", time, direction);
      out_ << stamp << printable(text.substr(start, end - start)) << '\n';
    }
    start = end + 1;
  } while (start < text.size());
  out_.flush();
}

}  // namespace arena
