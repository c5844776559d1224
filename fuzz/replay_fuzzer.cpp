// Bytes as a replay file, through all that `arena --view` does with one: read with the
// reader's own bounds, then told as the page and the chart tell it, in two readings of the
// stream. Whatever the bytes, the reader refuses them or the pictures are made, the same
// from the stream as from the frames read whole; and the page never lists more players than
// the file seats in its header or lets join.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"
#include "arena/viewer/viewer.h"

namespace {

// The page and the chart, as one text.
std::string picturesOf(const arena::ReplaySource& source) {
  std::string page, chart;
  arena::ReplayPictures(source).write([&page](std::string_view piece) { page += piece; },
                                      [&chart](std::string_view piece) { chart += piece; });
  return page + chart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  arena::ReplayFile replay;
  try {
    replay = arena::readReplay(in, "fuzz.jsonl");
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::size_t joins = 0;
  for (const nlohmann::json& frame : replay.frames) {
    for (const nlohmann::json& e : frame["events"]) joins += e["type"] == arena::replay::kJoin ? 1 : 0;
  }
  const nlohmann::json page = arena::viewerData(replay);
  if (page["players"].size() > replay.header["players"].size() + joins) std::abort();
  if (picturesOf(arena::replayInStream(in, "fuzz.jsonl")) != picturesOf(arena::replayInMemory(replay))) std::abort();
  return 0;
}
