#include "arena/programs/program_spec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace arena {
namespace {

constexpr std::size_t kLongestLabel = 24;

bool plainName(const std::string& label) {
  return !label.empty() && label.size() <= kLongestLabel && std::all_of(label.begin(), label.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ProgramSpec parseProgramSpec(const std::string& text) {
  ProgramSpec spec;
  const auto equals = text.find('=');
  const auto space = text.find_first_of(" \t");
  // A label comes before the first '=' only if no space does: "./bot --x=1" has none.
  if (equals != std::string::npos && (space == std::string::npos || equals < space)) {
    spec.label = text.substr(0, equals);
    spec.command = trimmed(text.substr(equals + 1));
    if (!plainName(spec.label)) {
      throw std::invalid_argument("the label '" + spec.label + "' is not a plain name (letters, digits, - _ ., at most " +
                                  std::to_string(kLongestLabel) + ")");
    }
  } else {
    spec.command = trimmed(text);
    const std::string file = spec.command.substr(0, spec.command.find_first_of(" \t"));
    spec.label = file.substr(file.find_last_of('/') + 1);
    if (!plainName(spec.label)) throw std::invalid_argument("give it a label: label=command");
  }
  if (spec.command.empty()) throw std::invalid_argument("no command to run");
  return spec;
}

}  // namespace arena
