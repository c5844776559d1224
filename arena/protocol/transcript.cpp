#include "arena/protocol/transcript.h"

#include <atomic>
#include <cstdio>

#include "arena/protocol/numbers.h"

namespace arena {
namespace {

std::atomic<int> failures{0};

// Transcripts show what came in, but never let a client write raw bytes into them.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

Transcript::Transcript(const std::string& path, const Game& game) : path_(path), game_(game) {
  std::error_code error;
  file_ = system::OutputFile(path, error);
  if (error) fail(error);
}

Transcript::~Transcript() {
  if (const std::error_code error = file_.close()) fail(error);
}

void Transcript::note(char direction, std::string_view text) {
  if (!file_.isOpen()) return;
  const double time = game_.time();
  std::string lines;
  std::size_t start = 0;
  do {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start || start == 0) {
      appendFixed(lines, time, 3, 10);
      lines += ' ';
      lines += direction;
      lines += ' ';
      lines += printable(text.substr(start, end - start));
      lines += '\n';
    }
    start = end + 1;
  } while (start < text.size());
  // Straight to the system: a transcript is read when something went wrong, often while
  // the server is still running or after it was killed.
  if (const std::error_code error = file_.write(lines)) fail(error);
}

void Transcript::fail(std::error_code error) {
  ++failures;
  std::fprintf(stderr, "arena: cannot write the transcript %s: %s\n", path_.c_str(), error.message().c_str());
  (void)file_.close();
}

int failedTranscripts() { return failures.load(); }

std::string transcriptDirProblem(const std::string& dir) { return system::folderProblem(dir); }

}  // namespace arena
