#include "arena/protocol/transcript.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

int create(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

}  // namespace

Transcript::Transcript(const std::string& path, const Game& game) : path_(path), fd_(create(path)), game_(game) {
  if (fd_ < 0) fail(errno);
}

Transcript::~Transcript() {
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
    fd_ = -1;
    fail(errno);
  }
}

void Transcript::note(char direction, std::string_view text) {
  if (fd_ < 0) return;
  const double time = game_.time();
  std::string lines;
  std::size_t start = 0;
  do {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start || start == 0) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%10.3f %c ", time, direction);
      lines += stamp + printable(text.substr(start, end - start)) + '\n';
    }
    start = end + 1;
  } while (start < text.size());
  // Straight to the system: a transcript is read when something went wrong, often while
  // the server is still running or after it was killed.
  std::size_t done = 0;
  while (done < lines.size()) {
    const ssize_t n = ::write(fd_, lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

void Transcript::fail(int error) {
  ++failures;
  std::fprintf(stderr, "arena: cannot write the transcript %s: %s\n", path_.c_str(), std::strerror(error));
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int failedTranscripts() { return failures.load(); }

std::string transcriptDirProblem(const std::string& dir) {
  const std::string probe = dir + "/.arena-probe-" + std::to_string(::getpid());
  const int fd = create(probe);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (::unlink(probe.c_str()) != 0) return std::strerror(errno);
  return "";
}

}  // namespace arena
