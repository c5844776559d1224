/*
 * Turns the text of the --keep-replays option into a ReplayKeeping and back. parseReplayKeeping
 * cuts the text at its commas and passes each value through number, the two counts by way of
 * count. What cannot be read ends in std::invalid_argument, and describe supplies the example
 * policy in two of those messages.
 */
#include "arena/ladder/replay_keeping.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace arena::ladder {
namespace {

std::uint64_t number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) {
    throw std::invalid_argument("--keep-replays: " + std::string(what) + " wants a number, not '" + std::string(text) +
                                "'");
  }
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (what == "budget" && unit.size() == 1) {
    const std::string_view units = "KMG";
    if (const auto at = units.find(unit[0]); at != std::string_view::npos) shift = 10 * static_cast<int>(at + 1);
  }
  // The limit is checked before the shift, so no high bits are lost: with G, 17179869183 passes
  // and 17179869184, which would need 2^64, is refused. A unit that left the shift at 0 is not
  // understood, as in 20x or games=5K.
  if ((!unit.empty() && shift == 0) || value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
    throw std::invalid_argument("--keep-replays: cannot read " + std::string(what) + "=" + std::string(text));
  }
  return value << shift;
}

int count(std::string_view text, std::string_view what) {
  const std::uint64_t value = number(text, what);
  if (value > 1'000'000) throw std::invalid_argument("--keep-replays: " + std::string(what) + " is at most 1000000");
  return static_cast<int>(value);
}

}  // namespace

ReplayKeeping parseReplayKeeping(const std::string& text) {
  if (text == "none") return {0, 0, 0};
  if (text.empty()) throw std::invalid_argument("--keep-replays wants a policy, as in " + describe(ReplayKeeping{}));
  // Keys not named keep their defaults; of a key given twice the later value stands.
  ReplayKeeping keeping;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, rest.find(','));
    // The last part has no comma after it, so the cut is capped at what is left.
    rest.remove_prefix(std::min(rest.size(), part.size() + 1));
    const auto equals = part.find('=');
    const std::string_view key = part.substr(0, equals);
    // Without an equals sign, npos + 1 would wrap to 0 and make the whole part its own value; the
    // empty value makes number throw.
    const std::string_view value = equals == std::string_view::npos ? "" : part.substr(equals + 1);
    if (key == "games") {
      keeping.games = count(value, key);
    } else if (key == "days") {
      keeping.days = count(value, key);
    } else if (key == "budget") {
      keeping.budget = number(value, key);
    } else {
      throw std::invalid_argument("--keep-replays takes games=N, days=N and budget=BYTES (as in " +
                                  describe(ReplayKeeping{}) + ") or none, not '" + std::string(part) + "'");
    }
  }
  return keeping;
}

std::string describe(const ReplayKeeping& keeping) {
  constexpr const char* kUnits[] = {"", "K", "M", "G"};
  std::uint64_t budget = keeping.budget;
  std::size_t unit = 0;
  // Divides only while the result stays exact: 2147483648 becomes 2G, 1536 stays 1536. Zero would
  // divide evenly every time and end as 0G, so it is kept out.
  while (unit + 1 < std::size(kUnits) && budget != 0 && budget % 1024 == 0) {
    budget /= 1024;
    ++unit;
  }
  return "games=" + std::to_string(keeping.games) + ",days=" + std::to_string(keeping.days) +
         ",budget=" + std::to_string(budget) + kUnits[unit];
}

}  // namespace arena::ladder
