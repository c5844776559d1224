// The replay page and the mass chart of a replay read twice, a frame at a time: once for
// its story (players, events, decisions), which the page's data holds before its frames, and
// again for the frames, each told, packed and written as it is read. Neither the replay's
// frames, nor the tree of the page's data, nor the page's text is ever whole in memory: what
// is kept is the story's text and a mass for each point of the chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "arena/record/replay_reader.h"

namespace arena {

/// Where pieces of text go as they are made.
using TextOut = std::function<void(std::string_view)>;

/// One reading of a whole replay, from its start, its frames handed to the visitor (and
/// throwing as readReplay does); called once for each reading.
using ReplaySource = std::function<ReplayRead(ReplayVisitor&)>;

/// The replay in a file, opened again for each reading.
ReplaySource replayInFile(const std::string& path);
/// The replay in a stream that can be read again from its start (a file's, a string's).
ReplaySource replayInStream(std::istream& in, const std::string& name);
/// A replay read whole already; it must outlive the source.
ReplaySource replayInMemory(const ReplayFile& replay);

class ReplayPictures {
 public:
  /// Reads the replay once through, for its story: throws as readReplay does.
  explicit ReplayPictures(ReplaySource source);

  /// What the first reading kept: the header, the results, a warning.
  const ReplayRead& read() const { return read_; }

  /// Reads it again, writing the page's text (the replay page, its data packed) to `page`
  /// and the chart's SVG to `chart`, as they are made; either may be empty, and is then
  /// not made. Throws std::runtime_error when this reading fails or ends before the first
  /// one did (the file changed in between), the pictures then cut short.
  void write(const TextOut& page, const TextOut& chart) const;

  /// The page's data alone, as its JSON text (what viewerData parses), in another reading.
  void writeData(const TextOut& data) const;

 private:
  struct Decision {
    std::size_t frame;     ///< the frame of the world it looked at, the page's order
    std::size_t at, size;  ///< its text in decisions_
  };
  class StoryReading;
  class FramesReading;

  void readFrames(const TextOut& data, const TextOut& chart) const;
  std::string dataBeforeFrames() const;
  std::string dataAfterFrames() const;

  ReplaySource source_;
  ReplayRead read_;
  nlohmann::json players_;
  std::vector<std::optional<std::uint32_t>> clouds_;
  std::string events_;           ///< every event's text, comma-separated
  std::string decisions_;        ///< every decision's text, in the replay's order
  std::vector<Decision> order_;  ///< each decision in decisions_, in the page's order
};

}  // namespace arena
