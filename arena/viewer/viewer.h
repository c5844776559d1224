// Pictures of a finished game, made from its replay file: a self-contained page to watch
// it in a browser, and a small SVG chart of every player's mass over time.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/replay_reader.h"
#include "arena/record/story.h"

namespace arena {

/// The players' colours, by player id modulo its size: the page's own list, so that a
/// player has one colour in the page and in the chart. Far apart in hue and lightness, so
/// that a full arena of 22 stays tellable apart.
inline constexpr std::array<const char*, 24> kPalette = {
    "#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf",
    "#bcbd22", "#000075", "#f032e6", "#469990", "#800000", "#ffd700", "#7fd13b", "#2000f0",
    "#ff6f61", "#5e2a84", "#c49c94", "#0b6e4f", "#b15928", "#7f7f7f", "#c7a8ff", "#fb9a99"};

/// What the page is given to draw (in place of its /*REPLAY*/): every fact the page shows
/// about a player (when it joined and left, who absorbed it and when, the results) comes
/// from the replay's own events and results line, never from the page's reading of masses.
///   {"seed", "width", "height", "step_seconds",
///    "players": [{"id", "name", "kind", "zephy", "join", "leave", "absorbed", "absorbed_by",
///                 "absorbed_at"}],            join, leave, absorbed: frame indexes (or null)
///    "frames": [[step, time, clouds, winds, absorbed]],   places named in arena/record/page_arrays.h
///    "events": [{"i", "t", "type", "player", "x", "y", and "by", "by_name" (absorb) or "size" (wind)}],
///    "decisions": [{"i", "player", "kind", and as the replay has them "wind", "target", "time", "aim",
///                   "threat", "refused", "refused_courses", "check", "arrived", "skipped"}],
///                 i: the frame of the world the decision looked at (or the last one before it),
///    "results": the replay's results line or null,
///    "cut": null or {"line", "frame"}: the cut last line and the index of the last whole frame}
/// A rain cloud is [id, x, y, mass], a thunderstorm [id, x, y, mass, owner], a wind
/// [player, cloud, wx, wy], an absorbed cloud [x, y, r, owner] (-1 for rain). Events are every
/// join and leave, every absorption of a player's cloud, and the winds that blow at least a
/// tenth of their cloud's mass.
nlohmann::json viewerData(const ReplayFile& replay);

/// The page's text with `data` (viewerData's JSON, or "null" for the live page) in place
/// of its /*REPLAY*/, and the places of its compact arrays (page::arraysJson) in place of
/// its /*ARRAYS*/: the replay page and the live page are the same page. A /*PALETTE*/
/// becomes kPalette as a JSON array. Every '<' of the data goes in escaped.
std::string viewerPage(const std::string& data);
/// The same page with `data` packed (packed.h): the replay page as it is written.
std::string packedViewerPage(const nlohmann::json& data);
/// The same page holding no game: it opens a replay file the person chooses or drops on it,
/// and reads and tells it itself, as viewerData does, in the browser.
std::string openingViewerPage();

/// `text` safe inside the text and the attribute values of HTML and SVG.
std::string escapeMarkup(std::string_view text);

/// Writes `text` to `path` whole; throws std::runtime_error naming `what`, the path and the
/// system's reason when it cannot.
void writeFile(const std::string& what, const std::string& path, const std::string& text);

/// Writes the viewer page; throws std::runtime_error naming the page and the system's
/// reason when it cannot.
void writeViewerPage(const ReplayFile& replay, const std::string& pagePath);

/// Writes an SVG chart of each player's mass over time, from its join to its absorption;
/// throws like writeViewerPage.
void writeMassChart(const ReplayFile& replay, const std::string& svgPath);

}  // namespace arena
