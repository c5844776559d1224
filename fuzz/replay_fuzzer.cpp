// Bytes as a replay file, through all that `arena --view` does with one: read with the
// reader's own bounds, then told as the page and the chart tell it (both written to
// /dev/null). Whatever the bytes, the reader refuses them or the page is made; and the
// page never lists more players than the file seats in its header or lets join.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"
#include "arena/viewer/viewer.h"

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
  arena::writeViewerPage(replay, "/dev/null");
  arena::writeMassChart(replay, "/dev/null");
  return 0;
}
