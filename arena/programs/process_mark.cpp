/*
 * Writes a process mark as text and reads it back from the front of a longer name, leaving
 * whatever follows the mark to the caller.
 */
#include "arena/programs/process_mark.h"

#include <charconv>

namespace arena::programs {
namespace {

// A run of digits at the start of `text`: its value, and where it ends.
template <typename Number>
std::optional<std::pair<Number, std::size_t>> leadingNumber(std::string_view text) {
  // from_chars takes a minus sign for a signed type, so the first character must be a digit.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return std::pair{value, static_cast<std::size_t>(end - text.data())};
}

}  // namespace

std::string markText(const ProcessMark& mark) { return std::to_string(mark.pid) + "-" + std::to_string(mark.started); }

std::optional<std::pair<ProcessMark, std::size_t>> leadingMark(std::string_view text) {
  const auto pid = leadingNumber<long>(text);
  // The length check comes before the index: "4242" alone has no character after its digits.
  if (!pid || pid->first <= 0 || pid->second >= text.size() || text[pid->second] != '-') return std::nullopt;
  const auto started = leadingNumber<std::uint64_t>(text.substr(pid->second + 1));
  if (!started) return std::nullopt;
  // "4242-981-x" gives 4 + 1 + 3 = 8, the offset of the second '-'.
  return std::pair{ProcessMark{pid->first, started->first}, pid->second + 1 + started->second};
}

}  // namespace arena::programs
