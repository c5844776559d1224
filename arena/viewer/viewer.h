// Pictures of a finished game, made from its replay file: a self-contained page to watch
// it in a browser, and a small SVG chart of every player's mass over time.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "arena/record/replay_reader.h"
#include "arena/viewer/replay_pictures.h"

namespace arena {

/// The players' colours, by player id modulo its size: the page's own list, so that a
/// player has one colour in the page and in the chart. Chosen for a crowded arena of up to
/// 24: each pair at least 19 apart by CIEDE2000 (the old list's closest pairs, coral and
/// pink, magenta and pink, were 11 apart), and each well off the map's and the chart's
/// background, the rain's blue, the absorption rings' orange and ownerless storms' grey.
inline constexpr std::array<const char*, 24> kPalette = {
    "#d62728", "#1f77b4", "#d0c000", "#686000", "#f848f8", "#504068", "#b08000", "#08a8b8",
    "#907070", "#409000", "#504030", "#085058", "#0000f8", "#b80098", "#f88098", "#68e000",
    "#f88850", "#802038", "#28c090", "#888870", "#8878b8", "#008068", "#985008", "#005008"};

/// What the page is given to draw (in place of its /*REPLAY*/): every fact the page shows
/// about a player (when it joined and left, who absorbed it and when, the results) comes
/// from the replay's own events and results line, never from the page's reading of masses.
///   {"seed", "width", "height", "step_seconds",
///    "players": [{"id", "name", "kind", "zephy", "join", "leave", "absorbed", "absorbed_by",
///                 "absorbed_at", "cloud", and "contestant": true for a program the game was played for}],
///                                             join, leave, absorbed: frame indexes (or null)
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
/// tenth of their cloud's mass. Made as the page's text (ReplayPictures::writeData) and parsed
/// back: what the page is given, exactly.
nlohmann::json viewerData(const ReplayFile& replay);

/// The page's text with `data` (viewerData's JSON, or "null" for the live page) in place
/// of its /*REPLAY*/, and the places of its compact arrays (page::arraysJson) in place of
/// its /*ARRAYS*/: the replay page and the live page are the same page. A /*PALETTE*/
/// becomes kPalette as a JSON array. Every '<' of the data goes in escaped.
std::string viewerPage(const std::string& data);
/// The page's text before and after its data, every other marker in place, for data in the
/// form given ("json", "gzip-base64" as packed.h packs it, or "open" for none).
std::pair<std::string, std::string> viewerPageAround(const char* form);
/// The same page holding no game: it opens a replay file the person chooses or drops on it,
/// and reads and tells it itself, as viewerData does, in the browser.
std::string openingViewerPage();

/// `text` safe inside the text and the attribute values of HTML and SVG.
std::string escapeMarkup(std::string_view text);

/// A file written a piece at a time, created (or emptied) when it is made. What goes wrong
/// is told once, when it is closed: a write after a failed one does nothing.
class TextFile {
 public:
  /// `what` names the file in what is told ("viewer page").
  TextFile(std::string what, std::string path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void write(std::string_view text);
  /// Whether a write (or the opening) has failed already.
  bool failed() const { return error_ != 0; }
  /// What writes to it, as a TextOut.
  TextOut out() {
    return [this](std::string_view text) { write(text); };
  }
  /// Closes it; throws std::runtime_error naming `what`, the path and the system's reason
  /// when any of it could not be written.
  void close();

 private:
  std::string what_, path_;
  std::FILE* file_;
  int error_ = 0;
};

/// Writes `text` to `path` whole; throws as TextFile::close.
void writeFile(const std::string& what, const std::string& path, const std::string& text);

/// Writes the viewer page; throws std::runtime_error naming the page and the system's
/// reason when it cannot.
void writeViewerPage(const ReplayFile& replay, const std::string& pagePath);

/// Writes an SVG chart of each player's mass over time, from its join to its absorption;
/// throws like writeViewerPage.
void writeMassChart(const ReplayFile& replay, const std::string& svgPath);

}  // namespace arena
