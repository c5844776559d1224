#include "arena/programs/player_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <sstream>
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

// The file's name without its folder, wherever it lies ("bots/x", "C:\\bots\\x.exe": "x"),
// and without its extension.
std::string fileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// A program that runs the file named after it: the bot is that file, not the interpreter
// ("python3", "python3.11", "node", ...).
bool interpreter(const std::string& word) {
  static constexpr std::string_view kNames[] = {"node", "nodejs",  "deno",  "bun",  "ruby",  "perl", "php",
                                                "lua",  "luajit",  "java",  "sh",   "bash",  "dash", "zsh",
                                                "env",  "Rscript", "julia", "mono", "dotnet"};
  const std::string name = fileName(word);
  for (const std::string_view versioned : {"python", "pypy"}) {
    if (name.starts_with(versioned) &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(versioned.size()), name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.'; })) {
      return true;
    }
  }
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The file a command runs: its first word, or past interpreters and their options, the next.
std::string fileRun(const std::string& command) {
  std::istringstream words(command);
  std::string first, word;
  words >> first;
  if (!interpreter(first)) return first;
  while (words >> word) {
    if (word.starts_with('-') || interpreter(word)) continue;
    return word;
  }
  return first;
}

// The bytes of the control character at text[i], if one starts there (0 if none): C0 and
// DEL, one byte; C1 as UTF-8 writes it, 0xC2 then 0x80-0x9F. A tab is whitespace.
std::size_t controlAt(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if ((c < 0x20 && c != '\t') || c == 0x7f) return 1;
  const bool c1 = c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
  return c1 ? 2 : 0;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t control = controlAt(text, i);
    if (control == 0) {
      shown += text[i];
      continue;
    }
    for (std::size_t k = 0; k < control; ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      shown += hex;
    }
    i += control - 1;
  }
  return shown;
}

PlayerProgram parsePlayerProgram(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (controlAt(text, i) == 0) continue;
    throw std::invalid_argument("'" + printable(text) + "' holds a control character at byte " + std::to_string(i) +
                                ": a command is plain text");
  }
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
    program.label = fileName(fileRun(program.command));
    if (!plainName(program.label)) throw std::invalid_argument("give it a label: label=command");
  }
  if (program.command.empty()) throw std::invalid_argument("no command to run");
  return program;
}

void refuseSharedLabels(const std::vector<PlayerProgram>& programs) {
  for (std::size_t i = 0; i < programs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (programs[i].label != programs[j].label) continue;
      throw std::invalid_argument("two programs would both be labelled '" + programs[i].label + "' ('" +
                                  programs[j].command + "' and '" + programs[i].command +
                                  "'): give each a label of its own, as in --player '" + programs[i].label +
                                  "-2=" + programs[i].command + "'");
    }
  }
}

}  // namespace arena
