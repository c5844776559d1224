// How far a tournament has got, on standard error while it runs: games done, games per
// second and the time left, one line rewritten in place on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace arena {

/// Progress lines are this far apart at the least, however often they are asked for.
inline constexpr double kFewestProgressSeconds = 0.25;

/// Seconds between progress lines, or nothing for none: on a terminal by default, elsewhere
/// only when asked (--progress); --progress 0 asks for none.
std::optional<double> progressEvery(bool terminal, std::optional<double> asked);

/// "games 12/40 (30%), 8.0 games/s, about 4 s left".
std::string progressText(int done, int total, double elapsedSeconds);
/// "40 games in 5.0 s, 8.0 games/s".
std::string finalProgressText(int total, double elapsedSeconds);
/// "0.4 s", "42 s", "3 min 05 s", "2 h 07 min".
std::string durationText(double seconds);

class ProgressLine {
 public:
  /// inPlace: one line, rewritten (for a terminal); otherwise a new line each time.
  ProgressLine(std::FILE* out, int total, bool inPlace, double everySeconds);
  /// Prints the first line, 0 games done.
  void start();
  /// A game ended; prints when the last line is old enough. One call at a time.
  void gameDone();
  /// Prints the last line, with the time the whole tournament took.
  void finish();
  /// Ends the line shown in place, for a message after it: the tournament stopped.
  void interrupt();

 private:
  double elapsed() const;
  void print(const std::string& text, bool last);

  std::FILE* out_;
  int total_;
  bool inPlace_;
  double everySeconds_;
  int done_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  double printedAt_ = 0;
  std::size_t width_ = 0;  ///< of the line now shown in place
};

}  // namespace arena
