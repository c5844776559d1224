// Reading a player's command line: what it asks for, or why it makes no sense.
// Knows nothing about sockets, so that it can be tested and fuzzed alone.
#pragma once

#include <string>
#include <string_view>

#include "game/world_state.h"

namespace arena {

struct Command {
  enum class Kind { Empty, Name, GetState, Wind, Invalid } kind = Kind::Empty;
  std::string name;     ///< Name: already checked
  game::Wind wind;      ///< Wind: as read, not yet judged by the game
  std::string error;    ///< Invalid: a short reason (replies stay under 32 characters)
};

/// Parses one line (without its "\n"; a trailing "\r" is ignored).
Command parseCommand(std::string_view line);

/// A name is 1 to 32 printable ASCII characters without spaces.
bool isValidName(std::string_view name);

}  // namespace arena
