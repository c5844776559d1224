// A player program of a tournament, as --player names it: "label=command" or just "command".
#pragma once

#include <string>
#include <vector>

namespace arena {

struct PlayerProgram {
  std::string label;    ///< its name in the table
  std::string command;  ///< run by /bin/sh -c in the game's namespace (by cmd /c on Windows)
};

/// "my-bot=./bot.py --fast" or a command alone, named after the file it runs, without its
/// folder and extension: "build/driver/zephy" and "C:\\zephy\\zephy.exe" are "zephy", and
/// past an interpreter and its options, "python3 -u bots/a.py" is "a", "node jsbot.js"
/// "jsbot". Throws std::invalid_argument when there is no command or the label is no plain
/// name.
PlayerProgram parsePlayerProgram(const std::string& text);

/// The text with every control character (C0, DEL and C1, which a terminal obeys: a title,
/// a cleared screen) shown as \xHH, for a message or a table on a terminal.
std::string printable(const std::string& text);

/// Throws std::invalid_argument when two of the programs share a label (two Python bots
/// named after their interpreter would otherwise be counted as one strategy), saying how to
/// label them apart.
void refuseSharedLabels(const std::vector<PlayerProgram>& programs);

}  // namespace arena
