#include "arena/record/replay_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "arena/record/json_lines.h"
#include "game/protocol_words.h"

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
      !has(header, "width", &json::is_number) || !has(header, "height", &json::is_number) || !header.contains("seed") ||
      !has(header, "players", &json::is_array)) {
    return false;
  }
  if (!(header["width"].get<double>() > 0) || !(header["height"].get<double>() > 0)) return false;
  return std::all_of(header["players"].begin(), header["players"].end(), [](const json& p) {
    return p.is_object() && has(p, "id", &json::is_number_unsigned) && has(p, "name", &json::is_string);
  });
}

// A pair of numbers: a wind, a point.
bool isPair(const json& value) {
  return value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number();
}

// A note as the arena takes it: printable ASCII, within the length.
bool isNote(const json& v) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  return text.size() <= replay::kMostNoteLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// [kind, colour or null, as many finite numbers as the kind has].
bool isShape(const json& v) {
  if (!v.is_array() || v.size() < 2 || !v[0].is_string()) return false;
  const auto numbers = replay::shapeNumbers(v[0].get_ref<const std::string&>());
  if (numbers == 0 || v.size() != 2 + numbers) return false;
  const bool colourKnown =
      v[1].is_null() || (v[1].is_string() && std::any_of(std::begin(game::kDrawColours), std::end(game::kDrawColours),
                                                         [&v](const char* c) { return v[1] == c; }));
  return colourKnown && std::all_of(v.begin() + 2, v.end(), [](const json& n) { return n.is_number(); });
}

bool isShapes(const json& v) {
  return v.is_array() && v.size() <= replay::kMostShapes && std::all_of(v.begin(), v.end(), isShape);
}

bool isDecision(const json& e) {
  const auto optional = [&e](const char* key, auto&& is) { return !e.contains(key) || is(e[key]); };
  const auto unsignedNumber = [](const json& v) { return v.is_number_unsigned(); };
  const auto number = [](const json& v) { return v.is_number(); };
  // Arenas before this one wrote a decision with no contact time as "time": null.
  const auto numberOrNull = [](const json& v) { return v.is_number() || v.is_null(); };
  const auto refusal = [](const json& r) {
    return r.is_array() && r.size() == 3 && r[0].is_number_unsigned() && r[1].is_number() && r[2].is_number_integer();
  };
  const auto refusals = [&](const json& v) { return v.is_array() && std::all_of(v.begin(), v.end(), refusal); };
  return has(e, "player", &json::is_number_integer) && has(e, "step", &json::is_number_integer) &&
         has(e, "kind", &json::is_string) && optional("wind", isPair) && optional("aim", isPair) &&
         optional("arrived", isPair) && optional("target", unsignedNumber) && optional("threat", unsignedNumber) &&
         optional("time", numberOrNull) && optional("refused", refusals) && optional("refused_courses", number) &&
         optional("check", [](const json& v) { return v.is_string(); }) &&
         optional("skipped", [](const json& v) { return v.is_string(); }) && optional("note", isNote) &&
         optional("shapes", isShapes);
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
                                 (replay.header.is_null()
                                      ? "more than the header of a game of " + std::to_string(kMostPlayers) + " players"
                                      : std::string("not a replay line")));
      case LineReader::Got::NotText:
        throw std::runtime_error(where + " is not a replay line");
      default:
        break;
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
    if (value.is_discarded() || !(first ? isHeader(value) : replay.results.is_null() && (results || isFrame(value)))) {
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

}  // namespace arena
