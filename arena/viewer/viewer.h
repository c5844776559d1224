// Pictures of a finished game, made from its replay file: a self-contained page to watch
// it in a browser, and a small SVG chart of every player's mass over time.
#pragma once

#include <string>

namespace arena {

/// Writes the viewer page for a replay (JSON Lines); throws std::runtime_error when the
/// replay cannot be read or the page cannot be written.
void writeViewerPage(const std::string& replayPath, const std::string& pagePath);

/// Writes an SVG chart of each player's mass over time; throws like writeViewerPage.
void writeMassChart(const std::string& replayPath, const std::string& svgPath);

/// The replay path with its extension replaced (out/replay-7.jsonl -> out/replay-7.html).
std::string besideReplay(const std::string& replayPath, const std::string& extension);

}  // namespace arena
