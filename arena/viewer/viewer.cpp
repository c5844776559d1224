#include "arena/viewer/viewer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/sim/json_lines.h"
#include "arena/sim/replay_format.h"
#include "arena/viewer/viewer_page.h"

namespace arena {
namespace {

using nlohmann::json;

// Whether object holds key, and a value of the kind `is` asks for.
bool has(const json& object, const char* key, bool (json::*is)() const noexcept) {
  const auto found = object.find(key);
  return found != object.end() && ((*found).*is)();
}

// What the drawing takes from the header, checked while the line is known.
bool isHeader(const json& header) {
  if (!header.is_object() || !has(header, "format", &json::is_string) || header["format"] != replay::kFormat ||
      !has(header, "width", &json::is_number) || !has(header, "height", &json::is_number) ||
      !header.contains("seed") || !has(header, "players", &json::is_array)) {
    return false;
  }
  if (!(header["width"].get<double>() > 0) || !(header["height"].get<double>() > 0)) return false;
  return std::all_of(header["players"].begin(), header["players"].end(), [](const json& p) {
    return p.is_object() && has(p, "id", &json::is_number_unsigned) && has(p, "name", &json::is_string);
  });
}

// A pair of numbers: a wind, a point.
bool isPair(const json& value) { return value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number(); }

bool isDecision(const json& e) {
  const auto optional = [&e](const char* key, auto&& is) { return !e.contains(key) || is(e[key]); };
  const auto unsignedNumber = [](const json& v) { return v.is_number_unsigned(); };
  const auto number = [](const json& v) { return v.is_number(); };
  const auto refusal = [](const json& r) {
    return r.is_array() && r.size() == 3 && r[0].is_number_unsigned() && r[1].is_number() && r[2].is_number_integer();
  };
  const auto refusals = [&](const json& v) { return v.is_array() && std::all_of(v.begin(), v.end(), refusal); };
  return has(e, "player", &json::is_number_integer) && has(e, "step", &json::is_number_integer) &&
         has(e, "kind", &json::is_string) && optional("wind", isPair) && optional("aim", isPair) &&
         optional("arrived", isPair) && optional("target", unsignedNumber) && optional("threat", unsignedNumber) &&
         optional("time", number) && optional("refused", refusals) && optional("refused_courses", number) &&
         optional("check", [](const json& v) { return v.is_string(); }) &&
         optional("skipped", [](const json& v) { return v.is_string(); });
}

bool isEvent(const json& e) {
  if (!e.is_object() || !has(e, "type", &json::is_string)) return false;
  const json& type = e["type"];
  if (type == replay::kJoin) {
    return has(e, "player", &json::is_number_integer) && has(e, "name", &json::is_string) && e.contains("kind");
  }
  if (type == replay::kLeave) return has(e, "player", &json::is_number_integer);
  if (type == replay::kWind) {
    return has(e, "player", &json::is_number_integer) && has(e, "cloud", &json::is_number_unsigned) &&
           has(e, "wx", &json::is_number) && has(e, "wy", &json::is_number);
  }
  if (type == replay::kDecision) return isDecision(e);
  if (type == replay::kAbsorb) {
    // "by_player", "by_name" and "step" came with version 2.
    const auto optional = [&e](const char* key, bool (json::*is)() const noexcept) {
      return !e.contains(key) || has(e, key, is);
    };
    return has(e, "cloud", &json::is_number_unsigned) && optional("by", &json::is_number_unsigned) &&
           optional("player", &json::is_number_integer) && optional("by_player", &json::is_number_integer) &&
           optional("by_name", &json::is_string) && optional("step", &json::is_number_integer);
  }
  return true;
}

bool isCloud(const json& c) {
  return c.is_array() && c.size() == replay::kCloudFields && c[replay::kCloudId].is_number_unsigned() &&
         c[replay::kCloudId].get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max() &&
         (c[replay::kCloudKind] == replay::kThunderstorm || c[replay::kCloudKind] == replay::kRain) &&
         c[replay::kCloudOwner].is_number_integer() && c[replay::kCloudX].is_number() &&
         c[replay::kCloudY].is_number() && c[replay::kCloudMass].is_number();
}

// What the drawing takes from a frame, checked while the line is known: its step a whole
// number, its time not before the game's start.
bool isFrame(const json& frame) {
  if (!frame.is_object() || !has(frame, "frame", &json::is_number_unsigned) || !has(frame, "time", &json::is_number) ||
      !(frame["time"].get<double>() >= 0) || !has(frame, "clouds", &json::is_array) ||
      !has(frame, "events", &json::is_array)) {
    return false;
  }
  const json &clouds = frame["clouds"], &events = frame["events"];
  return std::all_of(clouds.begin(), clouds.end(), isCloud) && std::all_of(events.begin(), events.end(), isEvent);
}

// The line after the last frame.
bool isResults(const json& line) {
  return line.is_object() && line.size() == 1 && has(line, replay::kResults, &json::is_object);
}

// What a game can make, checked line by line: no more players or clouds than a game holds,
// players numbered as they join, frames in the order of their steps.
class GameBounds {
 public:
  // Why the header is beyond a game's, or "".
  std::string header(const json& h) {
    const json& players = h["players"];
    if (players.size() > kMostPlayers) {
      return "the header seats " + std::to_string(players.size()) + " players, more than a game does (" +
             std::to_string(kMostPlayers) + ")";
    }
    for (const json& p : players) {
      if (p["id"].get<std::uint64_t>() >= players.size()) {
        return "player " + p["id"].dump() + " in a header of " + std::to_string(players.size()) + " players";
      }
    }
    joined_ = players.size();
    return "";
  }

  // Why the frame is beyond a game's, or "".
  std::string frame(const json& f) {
    const std::size_t clouds = f["clouds"].size();
    if (clouds > kMostClouds) {
      return std::to_string(clouds) + " clouds, more than a world holds (" + std::to_string(kMostClouds) + ")";
    }
    const std::uint64_t step = f["frame"].get<std::uint64_t>();
    if (lastStep_ && step <= *lastStep_) {
      return "frame " + std::to_string(step) + " after frame " + std::to_string(*lastStep_);
    }
    lastStep_ = step;
    // A player's id is the number of players who joined before it: the page lists every id
    // up to the largest.
    for (const json& e : f["events"]) {
      if (e["type"] != replay::kJoin) continue;
      const json& id = e["player"];
      if (id.is_number_unsigned() && id.get<std::uint64_t>() == joined_) ++joined_;
      if (!id.is_number_unsigned() || id.get<std::uint64_t>() >= joined_) {
        return "player " + id.dump() + " joins after " + std::to_string(joined_) + " players";
      }
    }
    return "";
  }

 private:
  std::size_t joined_ = 0;
  std::optional<std::uint64_t> lastStep_;
};

// What the page and the chart tell about the players, from the replay's events.
struct Story {
  json players = json::array();  ///< the page's list, in id order
  json events = json::array();
  json frames = json::array();   ///< the page's compact frames, when asked for
  json decisions = json::array();  ///< each decision at the frame of the world it looked at
  std::vector<std::optional<std::uint32_t>> clouds;  ///< each player's thunderstorm, when a join names it
};

Story tell(const ReplayFile& replay, bool withFrames) {
  StoryTeller teller(replay.header);
  Story story;
  for (const json& frame : replay.frames) {
    StoryTeller::News news = teller.add(frame, withFrames);
    for (json& e : news.events) story.events.push_back(std::move(e));
    for (json& d : news.decisions) story.decisions.push_back(std::move(d));
    if (withFrames) story.frames.push_back(std::move(news.frame));
  }
  // A decision worked out away from the game comes a frame or two after the world it
  // looked at: in the page they stand in the order of those worlds.
  std::stable_sort(story.decisions.begin(), story.decisions.end(),
                   [](const json& a, const json& b) { return a["i"].get<std::size_t>() < b["i"].get<std::size_t>(); });
  story.players = teller.players();
  story.clouds = teller.clouds();
  return story;
}

// Inside <script>, "</script>" or "<!--" in a player's name would end the data early:
// every '<' goes in as its JSON escape.
std::string scriptSafe(const std::string& jsonText) {
  std::string safe;
  safe.reserve(jsonText.size());
  for (const char c : jsonText) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void writeFile(const std::string& what, const std::string& path, const std::string& text) {
  const auto fail = [&](int error) {
    throw std::runtime_error("cannot write the " + what + " " + path + ": " + std::strerror(error));
  };
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  // A full disk may only show when the buffer goes out at the close.
  if (std::fclose(file) != 0 || !written) fail(written ? errno : writeError);
}

}  // namespace

ReplayFile readReplay(const std::string& path, std::size_t maxLine) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the replay " + path + ": " +
                             (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
  }
  return readReplay(in, path, maxLine);
}

ReplayFile readReplay(std::istream& in, const std::string& path, std::size_t maxLine) {
  ReplayFile replay{path, nullptr, {}, nullptr, "", 0};
  LineReader reader(in, std::min(maxLine, kMaxReplayHeader));
  std::size_t lineBound = std::min(maxLine, kMaxReplayHeader);
  GameBounds bounds;
  std::string line;
  for (std::size_t number = 1;; ++number) {
    const LineReader::Got got = reader.next(line);
    if (got == LineReader::Got::End) break;
    const std::string where = "line " + std::to_string(number) + " of " + path;
    switch (got) {
      case LineReader::Got::Failed:
        throw std::runtime_error("cannot read the replay " + path + ": " +
                                 (reader.error() != 0 ? std::strerror(reader.error()) : "a read failed"));
      case LineReader::Got::TooLong:
        throw std::runtime_error(where + " is longer than " + std::to_string(lineBound) + " bytes: " +
                                 (replay.header.is_null() ? "more than the header of a game of " +
                                                                std::to_string(kMostPlayers) + " players"
                                                          : std::string("not a replay line")));
      case LineReader::Got::NotText: throw std::runtime_error(where + " is not a replay line");
      default: break;
    }
    if (line.empty()) continue;
    // Sized up before it is parsed: what parsing builds is then within a game's.
    const JsonShape shape = jsonShape(line);
    if (shape.depth > kMostJsonDepth) {
      throw std::runtime_error(where + " nests deeper than " + std::to_string(kMostJsonDepth) + ": not a replay line");
    }
    if (shape.values > kMaxReplayLineValues) {
      throw std::runtime_error(where + " holds more than " + std::to_string(kMaxReplayLineValues) +
                               " values: more than a frame of the largest world (" + std::to_string(kMostClouds) +
                               " clouds)");
    }
    json value = json::parse(line, nullptr, false);
    const bool first = replay.header.is_null();
    // The results line comes last, once: nothing may follow it.
    const bool results = !first && replay.results.is_null() && isResults(value);
    if (value.is_discarded() ||
        !(first ? isHeader(value) : replay.results.is_null() && (results || isFrame(value)))) {
      // A crash or a second Ctrl-C can cut the last line short: the game up to there is
      // still worth watching. Anywhere else the file is damaged.
      if (got == LineReader::Got::CutLine) {
        const std::string end = replay.frames.empty() ? "no frame is left"
                                                      : "the game ends at frame " + replay.frames.back()["frame"].dump();
        replay.warning =
            "the last line of " + path + " (line " + std::to_string(number) + ") is cut short: left out, " + end;
        replay.cutLine = number;
        break;
      }
      if (first && value.is_object()) throw std::runtime_error(path + " is not an arena replay");
      throw std::runtime_error(where + " is not a replay line");
    }
    // Well formed, yet more than a game makes: no page is made of it.
    const std::string beyond = first ? bounds.header(value) : results ? "" : bounds.frame(value);
    if (!beyond.empty()) throw std::runtime_error(where + ": " + beyond);
    if (results) {
      replay.results = std::move(value[replay::kResults]);
    } else {
      (first ? replay.header : replay.frames.emplace_back()) = std::move(value);
    }
    if (first) {
      lineBound = maxLine;
      reader.limit(lineBound);
    }
  }
  if (replay.header.is_null()) {
    throw std::runtime_error("no replay in " + path + (replay.warning.empty() ? "" : ": " + replay.warning));
  }
  return replay;
}

std::string besideReplay(const std::string& replayPath, const std::string& extension) {
  const std::size_t slash = replayPath.find_last_of("/\\");
  const std::size_t dot = replayPath.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? replayPath.substr(0, dot) : replayPath) + extension;
}


json viewerData(const ReplayFile& replay) {
  Story story = tell(replay, true);
  const json& header = replay.header;
  json cut = nullptr;
  if (replay.cutLine != 0) {
    cut = {{"line", replay.cutLine}, {"frame", static_cast<std::int64_t>(replay.frames.size()) - 1}};
  }
  return {{"seed", header["seed"]},
          {"width", header["width"]},
          {"height", header["height"]},
          {"step_seconds", has(header, "step_seconds", &json::is_number) ? header["step_seconds"] : json()},
          {"players", std::move(story.players)},
          {"frames", std::move(story.frames)},
          {"events", std::move(story.events)},
          {"decisions", std::move(story.decisions)},
          {"results", replay.results},
          {"cut", std::move(cut)}};
}

void writeViewerPage(const ReplayFile& replay, const std::string& pagePath) {
  const std::string data = scriptSafe(viewerData(replay).dump(-1, ' ', false, json::error_handler_t::replace));
  std::string page = kViewerPage;
  const std::string palette = "/*PALETTE*/";
  if (const std::size_t at = page.find(palette); at != std::string::npos) {
    page.replace(at, palette.size(), json(kPalette).dump());
  }
  const std::string marker = "/*REPLAY*/";
  page.replace(page.find(marker), marker.size(), data);
  writeFile("viewer page", pagePath, page);
}

namespace {

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them over [0, range].
double tickStep(double range, double count) {
  const double raw = std::max(range, 1e-9) / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string printed(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

}  // namespace

void writeMassChart(const ReplayFile& replay, const std::string& svgPath) {
  const Story story = tell(replay, false);
  const json& players = story.players;
  const std::size_t count = players.size();
  std::map<std::uint32_t, std::size_t> playerOfCloud;
  for (std::size_t p = 0; p < count; ++p) {
    if (story.clouds[p]) playerOfCloud[*story.clouds[p]] = p;
  }
  // A player's mass is its own thunderstorm's (which it keeps after leaving, as the results
  // do), for as long as the cloud is there: no line before the join or after the absorption,
  // and a gap where the cloud is missing from a frame.
  using Line = std::vector<std::pair<double, double>>;  // (time, mass)
  std::vector<std::vector<Line>> lines(count);
  std::vector<bool> open(count, false);
  double endTime = 0, maxMass = 0;
  for (std::size_t i = 0; i < replay.frames.size(); ++i) {
    const json& frame = replay.frames[i];
    const double time = frame["time"].get<double>();
    endTime = std::max(endTime, time);
    std::vector<std::optional<double>> mass(count);
    for (const json& c : frame["clouds"]) {
      if (c[replay::kCloudKind] != replay::kThunderstorm) continue;
      const auto cloud = playerOfCloud.find(c[replay::kCloudId].get<std::uint32_t>());
      const int owner = c[replay::kCloudOwner].get<int>();
      std::size_t p = count;
      if (cloud != playerOfCloud.end()) {
        p = cloud->second;
      } else if (owner >= 0 && static_cast<std::size_t>(owner) < count) {
        // Only for a player whose join named no cloud (a version 1 header's).
        if (!story.clouds[static_cast<std::size_t>(owner)]) p = static_cast<std::size_t>(owner);
      }
      if (p < count) mass[p] = c[replay::kCloudMass].get<double>();
    }
    for (std::size_t p = 0; p < count; ++p) {
      const json& player = players[p];
      const bool gone = player["absorbed"].is_number() && i >= player["absorbed"].get<std::size_t>();
      if (!mass[p] || gone || i < player["join"].get<std::size_t>()) {
        open[p] = false;
        continue;
      }
      if (!open[p]) lines[p].emplace_back();
      open[p] = true;
      lines[p].back().emplace_back(time, *mass[p]);
      maxMass = std::max(maxMass, *mass[p]);
    }
  }
  // The line goes on to the moment of the absorption, which the frames only come close to.
  for (std::size_t p = 0; p < count; ++p) {
    const json& at = players[p]["absorbed_at"];
    if (!at.is_number() || lines[p].empty()) continue;
    Line& last = lines[p].back();
    if (at.get<double>() >= last.back().first) last.emplace_back(at.get<double>(), last.back().second);
    endTime = std::max(endTime, at.get<double>());
  }

  const double width = 800, left = 60, top = 36, plotWidth = 720, plotHeight = 340;
  const double bottom = top + plotHeight;
  const double timeStep = tickStep(endTime, 10), massStep = tickStep(maxMass, 6);
  const double timeEnd = std::max(endTime, timeStep), massEnd = std::max(1.0, std::ceil(maxMass / massStep)) * massStep;
  const auto xAt = [&](double t) { return left + plotWidth * t / timeEnd; };
  const auto yAt = [&](double m) { return bottom - plotHeight * m / massEnd; };
  // The legend goes below in columns, as many rows as it takes: the image grows with it.
  constexpr std::size_t kColumns = 4;
  const double columnWidth = plotWidth / kColumns, rowHeight = 18, legendTop = bottom + 48;
  const std::size_t rows = (count + kColumns - 1) / kColumns;
  const double height = legendTop + rowHeight * static_cast<double>(rows) + 12;

  std::string svg = printed(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
      "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      width, height, width, height);
  svg += printed("<text x=\"%g\" y=\"22\" font-size=\"14\">mass over time (%.0f s, seed ", left, endTime) +
         xmlEscaped(replay.header["seed"].dump()) + ")</text>\n";
  for (int k = 0; k * timeStep <= timeEnd + 1e-9; ++k) {
    const double t = k * timeStep, x = xAt(t);
    svg += printed("<line x1=\"%.1f\" y1=\"%g\" x2=\"%.1f\" y2=\"%g\" stroke=\"#e3e7ec\"/>"
                  "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\">%g</text>\n",
                  x, top, x, bottom, x, bottom + 16, t);
  }
  for (int k = 0; k * massStep <= massEnd + 1e-9; ++k) {
    const double m = k * massStep, y = yAt(m);
    svg += printed("<line x1=\"%g\" y1=\"%.1f\" x2=\"%g\" y2=\"%.1f\" stroke=\"#e3e7ec\"/>"
                  "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
                  left, y, left + plotWidth, y, left - 6, y + 4, m);
  }
  svg += printed("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#999\"/>\n", left, top,
                plotWidth, plotHeight);
  svg += printed("<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">time (s)</text>\n", left + plotWidth / 2, bottom + 34);
  svg += printed("<text transform=\"translate(16 %g) rotate(-90)\" text-anchor=\"middle\">mass</text>\n",
                top + plotHeight / 2);

  const auto zephy = [&](std::size_t p) { return players[p]["zephy"].get<bool>(); };
  // The zephy players' lines last, on top of the others.
  for (const bool thick : {false, true}) {
    for (std::size_t p = 0; p < count; ++p) {
      if (zephy(p) != thick) continue;
      const char* colour = kPalette[p % kPalette.size()];
      for (const Line& line : lines[p]) {
        svg += printed("<polyline data-player=\"%zu\" fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" points=\"", p,
                      colour, thick ? "3" : "1.5");
        for (const auto& [time, mass] : line) svg += printed("%.1f,%.1f ", xAt(time), yAt(mass));
        svg.back() = '"';
        svg += "/>\n";
      }
      const json& at = players[p]["absorbed_at"];
      if (at.is_number() && !lines[p].empty()) {  // where it was absorbed
        svg += printed("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", xAt(at.get<double>()),
                      yAt(lines[p].back().back().second), colour);
      }
    }
  }
  // Each entry is a small viewport of its own, which clips a name too wide for its column.
  for (std::size_t p = 0; p < count; ++p) {
    const double x = left + columnWidth * static_cast<double>(p % kColumns);
    const double y = legendTop + rowHeight * static_cast<double>(p / kColumns);
    svg += printed("<svg class=\"legend\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\">"
                  "<rect x=\"0\" y=\"3\" width=\"12\" height=\"12\" fill=\"%s\"/><text x=\"18\" y=\"13\"%s>",
                  x, y, columnWidth - 6, rowHeight, kPalette[p % kPalette.size()],
                  zephy(p) ? " font-weight=\"bold\"" : "");
    svg += xmlEscaped(players[p]["name"].get<std::string>()) + "</text></svg>\n";
  }
  svg += "</svg>\n";
  writeFile("mass chart", svgPath, svg);
}

}  // namespace arena
