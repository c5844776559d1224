// A player program of a tournament, as --player names it: "label=command" or just "command".
#pragma once

#include <string>

namespace arena {

struct PlayerProgram {
  std::string label;    ///< its name in the table
  std::string command;  ///< run by /bin/sh -c in the game's namespace (by cmd /c on Windows)
};

/// "my-bot=./bot.py --fast" or "build/driver/zephy" (labelled "zephy", after the file; so is
/// "C:\\zephy\\zephy.exe").
/// Throws std::invalid_argument when there is no command or the label is no plain name.
PlayerProgram parsePlayerProgram(const std::string& text);

}  // namespace arena
