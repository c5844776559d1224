// The arena's exit statuses. Output that could not be written was named on standard error,
// file by file.
#pragma once

namespace arena {

inline constexpr int kAllWell = 0;
inline constexpr int kCouldNotStart = 2;  ///< a bad option, a port taken, a player with no room...
inline constexpr int kOutputLost = 3;     ///< the games ran, but some of their output could not be written
inline constexpr int kGameFailed = 4;     ///< a game of player programs could not be hosted

}  // namespace arena
