#include "arena/viewer/viewer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  return std::all_of(header["players"].begin(), header["players"].end(), [](const json& p) {
    return p.is_object() && has(p, "id", &json::is_number_integer) && has(p, "name", &json::is_string);
  });
}

bool isEvent(const json& e) {
  if (!e.is_object() || !has(e, "type", &json::is_string)) return false;
  const json& type = e["type"];
  if (type == replay::kJoin) {
    return has(e, "player", &json::is_number_integer) && has(e, "name", &json::is_string) && e.contains("kind");
  }
  if (type == replay::kWind) {
    return e.contains("player") && e.contains("cloud") && e.contains("wx") && e.contains("wy");
  }
  if (type == replay::kAbsorb) return has(e, "cloud", &json::is_number_unsigned);
  return true;
}

bool isCloud(const json& c) {
  return c.is_array() && c.size() == replay::kCloudFields && c[replay::kCloudId].is_number_unsigned() &&
         c[replay::kCloudKind].is_string() && c[replay::kCloudOwner].is_number_integer() &&
         c[replay::kCloudX].is_number() && c[replay::kCloudY].is_number() && c[replay::kCloudMass].is_number();
}

// What the drawing takes from a frame, checked while the line is known.
bool isFrame(const json& frame) {
  if (!frame.is_object() || !has(frame, "frame", &json::is_number) || !has(frame, "time", &json::is_number) ||
      !has(frame, "clouds", &json::is_array) || !has(frame, "events", &json::is_array)) {
    return false;
  }
  const json &clouds = frame["clouds"], &events = frame["events"];
  return std::all_of(clouds.begin(), clouds.end(), isCloud) && std::all_of(events.begin(), events.end(), isEvent);
}

// Lines of at most maxLine bytes, read a block at a time: a file without line ends (a
// device, a binary) costs no more than that. A replay is text, so a NUL byte ends the
// reading at once.
class LineReader {
 public:
  enum class Got { Line, CutLine, End, TooLong, NotText, Failed };

  LineReader(std::FILE* file, std::size_t maxLine) : file_(file), maxLine_(maxLine), block_(std::size_t{1} << 16) {}

  Got next(std::string& line) {
    line.clear();
    for (;;) {
      if (begin_ == end_) {
        begin_ = 0;
        end_ = std::fread(block_.data(), 1, block_.size(), file_);
        if (end_ == 0) {
          if (std::ferror(file_)) {
            error_ = errno;
            return Got::Failed;
          }
          return line.empty() ? Got::End : Got::CutLine;
        }
      }
      const char* start = block_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
      const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
      if (std::memchr(start, '\0', length) != nullptr) return Got::NotText;
      if (length > maxLine_ - line.size()) return Got::TooLong;
      line.append(start, length);
      begin_ += length + (newline != nullptr ? 1 : 0);
      if (newline != nullptr) return Got::Line;
    }
  }

  int error() const { return error_; }

 private:
  std::FILE* file_;
  std::size_t maxLine_;
  std::vector<char> block_;
  std::size_t begin_ = 0, end_ = 0;
  int error_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

double tenth(double value) { return std::round(value * 10) / 10; }
double hundredth(double value) { return std::round(value * 100) / 100; }

// Players in id order, from the header and the join events.
json playersOf(const ReplayFile& replay) {
  std::map<int, json> players;
  for (const json& p : replay.header["players"]) players[p["id"].get<int>()] = p;
  for (const json& frame : replay.frames) {
    for (const json& e : frame["events"]) {
      if (e.value("type", "") == replay::kJoin) {
        players[e["player"].get<int>()] = {{"id", e["player"]}, {"name", e["name"]}, {"kind", e["kind"]}};
      }
    }
  }
  json list = json::array();
  for (int id = 0; !players.empty() && id <= players.rbegin()->first; ++id) {
    const auto found = players.find(id);
    list.push_back(found != players.end() ? found->second : json{{"id", id}, {"name", "?"}, {"kind", "?"}});
  }
  return list;
}

// The page's compact form: per frame [frame, time, clouds, winds, absorptions], a rain
// cloud as [id, x, y, mass] and a thunderstorm as [id, x, y, mass, owner]. Positions keep
// a tenth of a unit in small worlds and whole units in large ones, where a unit is less
// than a pixel of the page's 640-pixel canvas anyway.
json viewerData(const ReplayFile& replay) {
  const double side = std::max(replay.header.value("width", 1000.0), replay.header.value("height", 1000.0));
  const auto place = [side](double v) { return side >= 640 ? std::round(v) : tenth(v); };
  json frames = json::array();
  std::map<std::uint32_t, std::array<double, 3>> previous;  // id -> x, y, radius
  for (const json& frame : replay.frames) {
    json clouds = json::array(), winds = json::array(), absorbed = json::array();
    std::map<std::uint32_t, std::array<double, 3>> now;
    for (const json& c : frame["clouds"]) {
      const double x = c[replay::kCloudX].get<double>(), y = c[replay::kCloudY].get<double>(),
                   mass = c[replay::kCloudMass].get<double>();
      json cloud = {c[replay::kCloudId], place(x), place(y), hundredth(mass)};
      if (c[replay::kCloudKind] == replay::kThunderstorm) cloud.push_back(c[replay::kCloudOwner]);
      clouds.push_back(std::move(cloud));
      now[c[replay::kCloudId].get<std::uint32_t>()] = {x, y, std::sqrt(std::max(0.0, mass))};
    }
    for (const json& e : frame["events"]) {
      const std::string type = e.value("type", "");
      if (type == replay::kWind) winds.push_back({e["player"], e["cloud"], e["wx"], e["wy"]});
      if (type == replay::kAbsorb) {
        const auto it = previous.find(e["cloud"].get<std::uint32_t>());
        if (it != previous.end()) absorbed.push_back({tenth(it->second[0]), tenth(it->second[1]), tenth(it->second[2])});
      }
    }
    frames.push_back({frame["frame"], frame["time"], std::move(clouds), std::move(winds), std::move(absorbed)});
    previous = std::move(now);
  }
  return {{"seed", replay.header["seed"]},
          {"width", replay.header["width"]},
          {"height", replay.header["height"]},
          {"players", playersOf(replay)},
          {"frames", std::move(frames)}};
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

const char* const kPalette[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e",
                                "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

}  // namespace

ReplayFile readReplay(const std::string& path, std::size_t maxLine) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot read the replay " + path + ": " + std::strerror(errno));
  ReplayFile replay{path, nullptr, {}, ""};
  LineReader reader(file.get(), maxLine);
  std::string line;
  for (std::size_t number = 1;; ++number) {
    const LineReader::Got got = reader.next(line);
    if (got == LineReader::Got::End) break;
    const std::string where = "line " + std::to_string(number) + " of " + path;
    switch (got) {
      case LineReader::Got::Failed:
        throw std::runtime_error("cannot read the replay " + path + ": " + std::strerror(reader.error()));
      case LineReader::Got::TooLong:
        throw std::runtime_error(where + " is longer than " + std::to_string(maxLine) + " bytes: not a replay line");
      case LineReader::Got::NotText: throw std::runtime_error(where + " is not a replay line");
      default: break;
    }
    if (line.empty()) continue;
    json value = json::parse(line, nullptr, false);
    const bool first = replay.header.is_null();
    if (value.is_discarded() || !(first ? isHeader(value) : isFrame(value))) {
      // A crash or a second Ctrl-C can cut the last line short: the game up to there is
      // still worth watching. Anywhere else the file is damaged.
      if (got == LineReader::Got::CutLine) {
        const std::string end = replay.frames.empty() ? "no frame is left"
                                                      : "the game ends at frame " + replay.frames.back()["frame"].dump();
        replay.warning =
            "the last line of " + path + " (line " + std::to_string(number) + ") is cut short: left out, " + end;
        break;
      }
      if (first && value.is_object()) throw std::runtime_error(path + " is not an arena replay");
      throw std::runtime_error(where + " is not a replay line");
    }
    (first ? replay.header : replay.frames.emplace_back()) = std::move(value);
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

void writeViewerPage(const ReplayFile& replay, const std::string& pagePath) {
  const std::string data = scriptSafe(viewerData(replay).dump(-1, ' ', false, json::error_handler_t::replace));
  std::string page = kViewerPage;
  const std::string marker = "/*REPLAY*/";
  page.replace(page.find(marker), marker.size(), data);
  writeFile("viewer page", pagePath, page);
}

void writeMassChart(const ReplayFile& replay, const std::string& svgPath) {
  const json players = playersOf(replay);
  const std::size_t count = players.size();
  std::vector<std::vector<std::pair<double, double>>> series(count);  // (time, mass)
  double endTime = 1, maxMass = 1;
  for (const json& frame : replay.frames) {
    const double time = frame["time"].get<double>();
    endTime = std::max(endTime, time);
    std::vector<double> mass(count, 0);
    for (const json& c : frame["clouds"]) {
      const int owner = c[replay::kCloudOwner].get<int>();
      if (c[replay::kCloudKind] == replay::kThunderstorm && owner >= 0 && static_cast<std::size_t>(owner) < count) {
        mass[static_cast<std::size_t>(owner)] = c[replay::kCloudMass].get<double>();
      }
    }
    for (std::size_t p = 0; p < count; ++p) {
      series[p].emplace_back(time, mass[p]);
      maxMass = std::max(maxMass, mass[p]);
    }
  }
  const double width = 800, height = 420, left = 50, top = 20, plotWidth = 560, plotHeight = 360;
  std::string svg;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" font-family=\"sans-serif\" "
                "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                width, height);
  svg += buffer;
  std::snprintf(buffer, sizeof buffer,
                "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#999\"/>\n"
                "<text x=\"%g\" y=\"%g\">%.0f</text><text x=\"%g\" y=\"%g\">0</text>\n"
                "<text x=\"%g\" y=\"%g\">mass over time (%.0f s, seed %s)</text>\n",
                left, top, plotWidth, plotHeight, 4.0, top + 10, maxMass, 30.0, top + plotHeight, left,
                top + plotHeight + 30, endTime, replay.header["seed"].dump().c_str());
  svg += buffer;
  for (std::size_t p = 0; p < count; ++p) {
    const char* colour = kPalette[p % std::size(kPalette)];
    svg += std::string("<polyline fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"" +
           (players[p]["name"] == "zephy" ? "2.5" : "1.2") + "\" points=\"";
    for (const auto& [time, mass] : series[p]) {
      std::snprintf(buffer, sizeof buffer, "%.1f,%.1f ", left + plotWidth * time / endTime,
                    top + plotHeight * (1 - mass / maxMass));
      svg += buffer;
    }
    svg += "\"/>\n";
    std::snprintf(buffer, sizeof buffer, "<rect x=\"%g\" y=\"%g\" width=\"12\" height=\"12\" fill=\"%s\"/>",
                  left + plotWidth + 20, top + 20.0 * static_cast<double>(p), colour);
    svg += buffer;
    std::snprintf(buffer, sizeof buffer, "<text x=\"%g\" y=\"%g\">", left + plotWidth + 38,
                  top + 10 + 20.0 * static_cast<double>(p));
    svg += buffer + xmlEscaped(players[p]["name"].get<std::string>()) + "</text>\n";
  }
  svg += "</svg>\n";
  writeFile("mass chart", svgPath, svg);
}

}  // namespace arena
