// Pictures of a finished game, made from its replay file: a self-contained page to watch
// it in a browser, and a small SVG chart of every player's mass over time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace arena {

/// A replay file read back for drawing.
struct ReplayFile {
  std::string path;
  nlohmann::json header;
  std::vector<nlohmann::json> frames;
  std::string warning;  ///< what was passed over (a last line cut short by a crash), or ""
};

/// The longest line read: far beyond a frame of every cloud of any world, yet a bound on
/// what a file that is no replay (a device, a binary) can make the reader take in.
inline constexpr std::size_t kMaxReplayLine = std::size_t{256} << 20;

/// Reads a replay (JSON Lines). A last line without its end, as a crash leaves it, is
/// passed over with a warning. Throws std::runtime_error naming the file (and the line,
/// when one is to blame) when the file cannot be read or is no replay.
ReplayFile readReplay(const std::string& path, std::size_t maxLine = kMaxReplayLine);

/// Writes the viewer page; throws std::runtime_error naming the page and the system's
/// reason when it cannot.
void writeViewerPage(const ReplayFile& replay, const std::string& pagePath);

/// Writes an SVG chart of each player's mass over time; throws like writeViewerPage.
void writeMassChart(const ReplayFile& replay, const std::string& svgPath);

/// The replay path with its extension replaced (out/replay-7.jsonl -> out/replay-7.html).
std::string besideReplay(const std::string& replayPath, const std::string& extension);

}  // namespace arena
