#include "arena/programs/player_program.h"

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

PlayerProgram parsePlayerProgram(const std::string& text) {
  PlayerProgram program;
  const auto equals = text.find('=');
  const auto space = text.find_first_of(" \t");
  // A label comes before the first '=' only if no space does: "./bot --x=1" has none.
  if (equals != std::string::npos && (space == std::string::npos || equals < space)) {
    program.label = text.substr(0, equals);
    program.command = trimmed(text.substr(equals + 1));
    if (!plainName(program.label)) {
      throw std::invalid_argument("the label '" + program.label +
                                  "' is not a plain name (letters, digits, - _ ., at most " +
                                  std::to_string(kLongestLabel) + ")");
    }
  } else {
    program.command = trimmed(text);
    const std::string file = program.command.substr(0, program.command.find_first_of(" \t"));
    // After the file, wherever it lies ("bots/x", "C:\\bots\\x.exe": "x").
    program.label = file.substr(file.find_last_of("/\\") + 1);
    if (program.label.size() > 4 && program.label.ends_with(".exe")) program.label.resize(program.label.size() - 4);
    if (!plainName(program.label)) throw std::invalid_argument("give it a label: label=command");
  }
  if (program.command.empty()) throw std::invalid_argument("no command to run");
  return program;
}

}  // namespace arena
