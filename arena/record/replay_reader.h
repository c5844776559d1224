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

/// A replay file read back for drawing.
struct ReplayFile {
  std::string path;
  nlohmann::json header;
  std::vector<nlohmann::json> frames;
  nlohmann::json results;   ///< the results line's object; null in version 1 or when cut before it
  std::string warning;      ///< what was passed over (a last line cut short by a crash), or ""
  std::size_t cutLine = 0;  ///< the number of that last line, 0 when none was cut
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

/// Reads a replay (JSON Lines). A last line without its end, as a crash leaves it, is
/// passed over with a warning. Throws std::runtime_error naming the file (and the line,
/// when one is to blame) when the file cannot be read or is no replay, or holds more than a
/// game can: more players (kMostPlayers) or clouds in a frame (kMostClouds), lines longer
/// or nested deeper (kMostJsonDepth) than any replay's.
ReplayFile readReplay(const std::string& path, std::size_t maxLine = kMaxReplayLine);
/// The same from a stream, named `name` in what it says (the path, for a file).
ReplayFile readReplay(std::istream& in, const std::string& name, std::size_t maxLine = kMaxReplayLine);

/// The replay path with its extension replaced (out/replay-7.jsonl -> out/replay-7.html).
std::string besideReplay(const std::string& replayPath, const std::string& extension);

}  // namespace arena
