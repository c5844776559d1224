// A replay file read back, line by line, within what a game can make.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"
#include "arena/sim/limits.h"

namespace arena {

/// What reading a replay keeps of it besides its frames.
struct ReplayRead {
  std::string path;
  nlohmann::json header;
  nlohmann::json results;   ///< the results line's object; null in version 1 or when cut before it
  std::string warning;      ///< what was passed over (a last line cut short by a crash), or ""
  std::size_t cutLine = 0;  ///< the number of that last line, 0 when none was cut
  std::size_t frames = 0;   ///< the whole frames read
};

/// A replay file read back for drawing, every frame kept.
struct ReplayFile {
  std::string path;
  nlohmann::json header;
  std::vector<nlohmann::json> frames;
  nlohmann::json results;   ///< as ReplayRead's
  std::string warning;      ///< as ReplayRead's
  std::size_t cutLine = 0;  ///< as ReplayRead's
};

/// What a reading hands each line on to, so that no more than one frame is in memory.
class ReplayVisitor {
 public:
  virtual ~ReplayVisitor() = default;
  /// The header, checked, before any frame.
  virtual void header(const nlohmann::json& header) = 0;
  /// Each frame, whole (as ReplayDecoder makes it) and checked, in order; false ends the
  /// reading there, as if the file ended.
  virtual bool frame(nlohmann::json frame) = 0;
};

/// The longest line read: a frame of every cloud of the largest world (kMostClouds), each at
/// its longest as the replay writes it (some 154 bytes, where most take 50), with room for the
/// frame's events; a bound on what a file that is no replay (a device, a binary) can make the
/// reader take in.
inline constexpr std::size_t kMaxReplayLine = std::size_t{256} << 20;

/// The longest header read: each of the kMostPlayers players seated before the game takes at
/// most some 250 bytes (its id, kind and a name of up to 32 characters, each written as an
/// escape of 6 at worst), and the settings a few hundred more.
inline constexpr std::size_t kMaxReplayHeader = std::size_t{1} << 20;

/// The most values one line may hold before it is parsed (see jsonShape): every cloud of the
/// largest world takes 9 (its array and 8 fields), and the frame's events as many again. What
/// the page is made of grows with the values, and this keeps it within what a game can make.
inline constexpr std::size_t kMaxReplayLineValues = 2 * kMostClouds * (replay::kCloudFields + 1);

/// Reads a replay (JSON Lines), handing its header and each of its frames to `visitor` as
/// they are read. A last line without its end, as a crash leaves it, is passed over with a
/// warning. Throws std::runtime_error naming the file (`name`, and the line, when one is to
/// blame) when the file cannot be read or is no replay, or holds more than a game can: more
/// players (kMostPlayers) or clouds in a frame (kMostClouds), lines longer or nested deeper
/// (kMostJsonDepth) than any replay's. The visitor may have been handed frames before the
/// line that is to blame.
ReplayRead readReplay(std::istream& in, const std::string& name, ReplayVisitor& visitor,
                      std::size_t maxLine = kMaxReplayLine);
/// The same, every frame kept.
ReplayFile readReplay(std::istream& in, const std::string& name, std::size_t maxLine = kMaxReplayLine);
/// The same from a file, named by its path.
ReplayFile readReplay(const std::string& path, std::size_t maxLine = kMaxReplayLine);
/// The same from a file, handing its frames on; throws as well when it cannot be opened.
ReplayRead readReplay(const std::string& path, ReplayVisitor& visitor, std::size_t maxLine = kMaxReplayLine);

/// The replay path with its extension replaced (out/replay-7.jsonl -> out/replay-7.html).
std::string besideReplay(const std::string& replayPath, const std::string& extension);

}  // namespace arena
