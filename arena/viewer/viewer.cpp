#include "arena/viewer/viewer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/page_arrays.h"
#include "arena/record/replay_format.h"
#include "arena/sim/limits.h"
#include "arena/viewer/packed.h"
#include "arena/viewer/viewer_page.h"
#include "game/protocol_words.h"

namespace arena {
namespace {

using nlohmann::json;

// What the page and the chart tell about the players, from the replay's events.
struct Story {
  json players = json::array();  ///< the page's list, in id order
  json events = json::array();
  json frames = json::array();                       ///< the page's compact frames, when asked for
  json decisions = json::array();                    ///< each decision at the frame of the world it looked at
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

}  // namespace

std::string escapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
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
          {"step_seconds",
           header.contains("step_seconds") && header["step_seconds"].is_number() ? header["step_seconds"] : json()},
          {"players", std::move(story.players)},
          {"frames", std::move(story.frames)},
          {"events", std::move(story.events)},
          {"decisions", std::move(story.decisions)},
          {"results", replay.results},
          {"cut", std::move(cut)}};
}

namespace {

// What the page needs to read a replay file itself (a page that opens any replay): the
// words and places of the format and what a game can hold, as the reader above has them.
json replayWords() {
  using namespace replay;
  return {{"results", kResults},
          {"storm", kThunderstorm},
          {"rain", kRain},
          {"event", {{"join", kJoin}, {"leave", kLeave}, {"wind", kWind}, {"absorb", kAbsorb}, {"decision", kDecision}}},
          {"note", kNote},
          {"shapes", {{kLine, shapeNumbers(kLine)}, {kCircle, shapeNumbers(kCircle)}, {kCross, shapeNumbers(kCross)}}},
          {"colours", json::array_t(std::begin(game::kDrawColours), std::end(game::kDrawColours))},
          {"mostShapes", kMostShapes},
          {"mostNote", kMostNoteLength},
          {"mostPlayers", kMostPlayers},
          {"mostClouds", kMostClouds}};
}

std::string pageWith(const char* form, const std::string& data) {
  std::string text;
  for (const char* part : kViewerPageParts) text += part;
  const auto put = [&text](const std::string& marker, const std::string& value) {
    if (const std::size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
  };
  put("/*PALETTE*/", json(kPalette).dump());
  put("/*ARRAYS*/", page::arraysJson().dump());
  put("/*FORMAT*/", std::string(replay::kPageFormat));
  put("/*WORDS*/", replayWords().dump());
  put("/*FORM*/", form);
  // Last: the data may hold anything, a marker's text among it.
  put("/*REPLAY*/", data);
  return text;
}

}  // namespace

std::string viewerPage(const std::string& data) { return pageWith("json", scriptSafe(data)); }

std::string packedViewerPage(const json& data) {
  return pageWith("gzip-base64", packForPage(data.dump(-1, ' ', false, json::error_handler_t::replace)));
}

std::string openingViewerPage() { return pageWith("open", "null"); }

void writeViewerPage(const ReplayFile& replay, const std::string& pagePath) {
  writeFile("viewer page", pagePath, packedViewerPage(viewerData(replay)));
}

namespace {

// The largest power of ten at most x (x > 0), by whole powers alone: exact up to 1e22, and
// one rounded division below 1, so that a chart is the same on every system (the C
// libraries' pow and log10 differ in the last bit).
double powerOfTenAtMost(double x) {
  double power = 1;
  if (x >= 1) {
    while (power * 10 <= x) power *= 10;
    return power;
  }
  while (1 / power > x) power *= 10;
  return 1 / power;
}

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them over [0, range].
double tickStep(double range, double count) {
  const double raw = std::max(range, 1e-9) / count;
  const double power = powerOfTenAtMost(raw);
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
         escapeMarkup(replay.header["seed"].dump()) + ")</text>\n";
  for (int k = 0; k * timeStep <= timeEnd + 1e-9; ++k) {
    const double t = k * timeStep, x = xAt(t);
    svg += printed(
        "<line x1=\"%.1f\" y1=\"%g\" x2=\"%.1f\" y2=\"%g\" stroke=\"#e3e7ec\"/>"
        "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\">%g</text>\n",
        x, top, x, bottom, x, bottom + 16, t);
  }
  for (int k = 0; k * massStep <= massEnd + 1e-9; ++k) {
    const double m = k * massStep, y = yAt(m);
    svg += printed(
        "<line x1=\"%g\" y1=\"%.1f\" x2=\"%g\" y2=\"%.1f\" stroke=\"#e3e7ec\"/>"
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
    // NOLINTNEXTLINE(bugprone-integer-division): the row number, whole on purpose
    const double y = legendTop + rowHeight * static_cast<double>(p / kColumns);
    svg += printed(
        "<svg class=\"legend\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\">"
        "<rect x=\"0\" y=\"3\" width=\"12\" height=\"12\" fill=\"%s\"/><text x=\"18\" y=\"13\"%s>",
        x, y, columnWidth - 6, rowHeight, kPalette[p % kPalette.size()], zephy(p) ? " font-weight=\"bold\"" : "");
    svg += escapeMarkup(players[p]["name"].get<std::string>()) + "</text></svg>\n";
  }
  svg += "</svg>\n";
  writeFile("mass chart", svgPath, svg);
}

}  // namespace arena
