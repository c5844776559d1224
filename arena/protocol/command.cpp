#include "arena/protocol/command.h"

#include <charconv>

#include "game/protocol_words.h"

namespace arena {
namespace {

Command invalid(game::Refusal reason) {
  Command command;
  command.kind = Command::Kind::Invalid;
  command.error = reason;
  return command;
}

enum class Number { Read, Missing, OutOfRange };

// One number and the spaces before it. A number beyond what a double holds (1e400, or
// 1e-400) is refused: from_chars would leave the value untouched, and a wind of 0 is not
// what the client asked for.
Number readNumber(std::string_view& text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // from_chars refuses '+'
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return Number::OutOfRange;
  if (error != std::errc()) return Number::Missing;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return Number::Read;
}

Command readWind(std::string_view arguments) {
  double wx = 0, wy = 0;
  for (double* value : {&wx, &wy}) {
    switch (readNumber(arguments, *value)) {
      case Number::Read:
        break;
      case Number::Missing:
        return invalid(game::Refusal::MalformedWind);
      case Number::OutOfRange:
        return invalid(game::Refusal::NumberOutOfRange);
    }
  }
  while (!arguments.empty() && arguments.front() == ' ') arguments.remove_prefix(1);
  if (!arguments.empty()) return invalid(game::Refusal::MalformedWind);
  Command command;
  command.kind = Command::Kind::Wind;
  command.wind = {static_cast<float>(wx), static_cast<float>(wy)};
  return command;
}

Command readName(std::string_view arguments) {
  if (!isValidName(arguments)) return invalid(game::Refusal::BadName);
  Command command;
  command.kind = Command::Kind::Name;
  command.name = std::string(arguments);
  return command;
}

Command readGetState(std::string_view arguments) {
  if (arguments.find_first_not_of(' ') != std::string_view::npos) {
    return invalid(game::Refusal::GetStateTakesNothing);
  }
  Command command;
  command.kind = Command::Kind::GetState;
  return command;
}

constexpr CommandSyntax kCommands[] = {
    {game::kNameCommand, readName},
    {game::kGetStateCommand, readGetState},
    {game::kWindCommand, readWind},
};

}  // namespace

std::span<const CommandSyntax> serverCommands() { return kCommands; }

bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > game::kMaxNameLength) return false;
  for (const char c : name) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

Command parseCommand(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return {};
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  for (const CommandSyntax& command : kCommands) {
    if (word == command.word) return command.read(rest);
  }
  return invalid(game::Refusal::UnknownCommand);
}

}  // namespace arena
