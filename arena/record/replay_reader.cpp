#include "arena/record/replay_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arena/record/json_lines.h"
#include "arena/record/replay_checks.h"
#include "arena/record/replay_decoder.h"

namespace arena {
namespace {

using nlohmann::json;
using replay::isFrame;
using replay::isHeader;
using replay::isResults;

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

std::ifstream openReplay(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the replay " + path + ": " +
                             (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
  }
  return in;
}

// Every frame kept, for readers that want the whole game at hand.
class KeepingFrames : public ReplayVisitor {
 public:
  explicit KeepingFrames(std::vector<json>& frames) : frames_(frames) {}
  void header(const json& /*header*/) override {}
  bool frame(json frame) override {
    frames_.push_back(std::move(frame));
    return true;
  }

 private:
  std::vector<json>& frames_;
};

ReplayFile keptWhole(ReplayRead read, std::vector<json> frames) {
  return {std::move(read.path),    std::move(read.header),  std::move(frames),
          std::move(read.results), std::move(read.warning), read.cutLine};
}

}  // namespace

ReplayRead readReplay(const std::string& path, ReplayVisitor& visitor, std::size_t maxLine) {
  std::ifstream in = openReplay(path);
  return readReplay(in, path, visitor, maxLine);
}

ReplayFile readReplay(const std::string& path, std::size_t maxLine) {
  std::ifstream in = openReplay(path);
  return readReplay(in, path, maxLine);
}

ReplayFile readReplay(std::istream& in, const std::string& path, std::size_t maxLine) {
  std::vector<json> frames;
  KeepingFrames keep(frames);
  ReplayRead read = readReplay(in, path, keep, maxLine);
  return keptWhole(std::move(read), std::move(frames));
}

ReplayRead readReplay(std::istream& in, const std::string& path, ReplayVisitor& visitor, std::size_t maxLine) {
  ReplayRead replay{path, nullptr, nullptr, "", 0, 0};
  LineReader reader(in, std::min(maxLine, kMaxReplayHeader));
  std::size_t lineBound = std::min(maxLine, kMaxReplayHeader);
  GameBounds bounds;
  std::optional<ReplayDecoder> decoder;
  json lastStep;  // the step of the last frame read, for the warning of a cut line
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
    if (value.is_discarded() ||
        !(first ? isHeader(value) : replay.results.is_null() && (results || isFrame(value, decoder->version())))) {
      // A crash or a second Ctrl-C can cut the last line short: the game up to there is
      // still worth watching. Anywhere else the file is damaged.
      if (got == LineReader::Got::CutLine) {
        const std::string end = replay.frames == 0 ? "no frame is left" : "the game ends at frame " + lastStep.dump();
        replay.warning =
            "the last line of " + path + " (line " + std::to_string(number) + ") is cut short: left out, " + end;
        replay.cutLine = number;
        break;
      }
      if (first && value.is_object()) throw std::runtime_error(path + " is not an arena replay");
      throw std::runtime_error(where + " is not a replay line");
    }
    if (first && replay::versionOf(value) > replay::kVersion) {
      throw std::runtime_error(path + " is a replay of version " + std::to_string(replay::versionOf(value)) +
                               ", newer than this arena reads (" + std::to_string(replay::kVersion) + ")");
    }
    if (!first && !results) {
      try {
        value = decoder->frame(std::move(value));
      } catch (const std::invalid_argument& why) {
        throw std::runtime_error(where + ": " + why.what());
      }
    }
    // Well formed, yet more than a game makes: no page is made of it.
    const std::string beyond = first ? bounds.header(value) : results ? "" : bounds.frame(value);
    if (!beyond.empty()) throw std::runtime_error(where + ": " + beyond);
    if (results) {
      replay.results = std::move(value[replay::kResults]);
    } else if (first) {
      decoder.emplace(value);
      replay.header = std::move(value);
      lineBound = maxLine;
      reader.limit(lineBound);
      visitor.header(replay.header);
    } else {
      lastStep = value["frame"];
      ++replay.frames;
      if (!visitor.frame(std::move(value))) break;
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
