// Reading a player's command line: what it asks for, or why it makes no sense.
// Knows nothing about sockets, so that it can be tested and fuzzed alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "arena/sim/decision.h"
#include "game/refusals.h"
#include "game/world_state.h"

namespace arena {

struct Command {
  enum class Kind { Empty, Name, GetState, Wind, World, Format, Note, Draw, Invalid } kind = Kind::Empty;
  std::string name;       ///< Name: already checked
  game::Wind wind;        ///< Wind: as read, not yet judged by the game
  int format = 0;         ///< Format: one the server speaks
  std::string note;       ///< Note: printable ASCII, within the length
  Shape shape;            ///< Draw: finite numbers within the bounds, a known colour
  game::Refusal error{};  ///< Invalid: why
};

/// A command the server takes: its word (from game/protocol_words.h, which the player
/// shares) and how the rest of its line is read. The conversation acts on the Kind that
/// `read` gives; adding a command is a row here, its Kind and what the conversation does.
struct CommandSyntax {
  const char* word;
  Command (*read)(std::string_view arguments);
};

/// Every command the server takes, in the order the help names them.
std::span<const CommandSyntax> serverCommands();

/// Parses one line (without its "\n"; a trailing "\r" is ignored).
Command parseCommand(std::string_view line);

/// A name is 1 to 32 printable ASCII characters without spaces.
bool isValidName(std::string_view name);

}  // namespace arena
