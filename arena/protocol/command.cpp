#include "arena/protocol/command.h"

#include <charconv>
#include <cmath>
#include <optional>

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
  // One sign at most: from_chars takes '-' but not '+', and "+-1" is no number.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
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

Command readWorld(std::string_view arguments) {
  if (arguments.find_first_not_of(' ') != std::string_view::npos) return invalid(game::Refusal::WorldTakesNothing);
  Command command;
  command.kind = Command::Kind::World;
  return command;
}

Command readFormat(std::string_view arguments) {
  Command command;
  command.kind = Command::Kind::Format;
  if (arguments == "1") command.format = game::kPlainFormat;
  if (arguments == "2") command.format = game::kFormatWithIds;
  return command.format != 0 ? command : invalid(game::Refusal::UnknownFormat);
}

// The words as they come, shown on the pages as text: printable ASCII and spaces only.
Command readNote(std::string_view arguments) {
  if (arguments.find_first_not_of(' ') == std::string_view::npos) return invalid(game::Refusal::MalformedNote);
  for (const char c : arguments) {
    if (c < ' ' || c > '~') return invalid(game::Refusal::MalformedNote);
  }
  if (arguments.size() > game::kMaxNoteLength) return invalid(game::Refusal::NoteTooLong);
  Command command;
  command.kind = Command::Kind::Note;
  command.note = std::string(arguments);
  return command;
}

// The next word, and the spaces before it.
std::string_view nextWord(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const std::string_view word = text.substr(0, text.find(' '));
  text.remove_prefix(word.size());
  return word;
}

std::optional<Shape::Kind> shapeKind(std::string_view word) {
  if (word == game::kDrawLine) return Shape::Kind::Line;
  if (word == game::kDrawCircle) return Shape::Kind::Circle;
  if (word == game::kDrawCross) return Shape::Kind::Cross;
  return std::nullopt;
}

Command readDraw(std::string_view arguments) {
  const std::optional<Shape::Kind> kind = shapeKind(nextWord(arguments));
  if (!kind) return invalid(game::Refusal::MalformedShape);
  Command command;
  command.kind = Command::Kind::Draw;
  command.shape.kind = *kind;
  for (std::size_t i = 0; i < numbersOf(*kind); ++i) {
    double value = 0;
    if (readNumber(arguments, value) != Number::Read || !std::isfinite(value) ||
        std::fabs(value) > game::kMaxDrawCoordinate) {
      return invalid(game::Refusal::MalformedShape);
    }
    command.shape.at[i] = static_cast<float>(value);
  }
  if (*kind == Shape::Kind::Circle && command.shape.at[2] < 0) return invalid(game::Refusal::MalformedShape);
  const std::string_view colour = nextWord(arguments);
  if (!colour.empty()) {
    for (const char* known : game::kDrawColours) {
      if (colour == known) command.shape.colour = known;
    }
    if (command.shape.colour == nullptr) return invalid(game::Refusal::UnknownColour);
  }
  if (!nextWord(arguments).empty()) return invalid(game::Refusal::MalformedShape);
  return command;
}

constexpr CommandSyntax kCommands[] = {
    {game::kNameCommand, readName},   {game::kGetStateCommand, readGetState}, {game::kWindCommand, readWind},
    {game::kWorldCommand, readWorld}, {game::kFormatCommand, readFormat},     {game::kNoteCommand, readNote},
    {game::kDrawCommand, readDraw},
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
