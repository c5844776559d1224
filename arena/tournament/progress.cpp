#include "arena/tournament/progress.h"

#include <algorithm>
#include <cmath>

namespace arena {

std::optional<double> progressEvery(bool terminal, std::optional<double> asked) {
  if (asked) {
    if (*asked <= 0) return std::nullopt;
    return std::max(*asked, kFewestProgressSeconds);
  }
  if (terminal) return kFewestProgressSeconds;
  return std::nullopt;
}

std::string durationText(double seconds) {
  char text[48];
  if (seconds < 10) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else if (seconds < 3600) {
    const long whole = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    const long minutes = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ld h %02ld min", minutes / 60, minutes % 60);
  }
  return text;
}

std::string progressText(int done, int total, double elapsedSeconds) {
  char text[160];
  const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
  if (done == 0 || elapsedSeconds <= 0) {
    std::snprintf(text, sizeof text, "games %d/%d (%d%%)", done, total, percent);
    return text;
  }
  const double rate = done / elapsedSeconds;
  std::snprintf(text, sizeof text, "games %d/%d (%d%%), %.1f games/s, about %s left", done, total, percent, rate,
                durationText((total - done) / rate).c_str());
  return text;
}

std::string finalProgressText(int total, double elapsedSeconds) {
  char text[160];
  std::snprintf(text, sizeof text, "%d games in %s, %.1f games/s", total, durationText(elapsedSeconds).c_str(),
                elapsedSeconds > 0 ? total / elapsedSeconds : 0.0);
  return text;
}

ProgressLine::ProgressLine(std::FILE* out, int total, bool inPlace, double everySeconds)
    : out_(out), total_(total), inPlace_(inPlace), everySeconds_(everySeconds) {}

double ProgressLine::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void ProgressLine::start() { print(progressText(0, total_, 0), false); }

void ProgressLine::gameDone() {
  ++done_;
  const double now = elapsed();
  if (now - printedAt_ < everySeconds_) return;
  printedAt_ = now;
  print(progressText(done_, total_, now), false);
}

void ProgressLine::finish() { print(finalProgressText(done_, elapsed()), true); }

void ProgressLine::interrupt() {
  if (!inPlace_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressLine::print(const std::string& text, bool last) {
  if (!inPlace_) {
    std::fprintf(out_, "arena: %s\n", text.c_str());
  } else {
    // Spaces wipe what a longer line before it left on the screen.
    const std::size_t width = std::max(width_, text.size());
    std::fprintf(out_, "\rarena: %-*s%s", static_cast<int>(width), text.c_str(), last ? "\n" : "");
    width_ = width;
  }
  std::fflush(out_);
}

}  // namespace arena
