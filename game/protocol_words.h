// The game protocol's words and limits, as both ends of a connection must agree on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace game {

// Where the game is played.
inline constexpr char kServerHost[] = "127.0.0.1";
inline constexpr char kServerPortText[] = "1986";
inline constexpr std::uint16_t kServerPort = 1986;

/// The name our player announces itself with.
inline constexpr char kPlayerName[] = "zephy";

// Commands, client to server.
inline constexpr char kNameCommand[] = "NAME";
inline constexpr char kGetStateCommand[] = "GET_STATE";
inline constexpr char kWindCommand[] = "WIND";

/// The WIND command as our player writes it: each component as printf's %f gives it (six
/// decimals), so the server gets the wind rounded to a millionth. `out` takes the longest
/// such line with room for two 39-digit whole parts: 128 bytes are plenty.
inline int formatWindCommand(char* out, std::size_t size, float wx, float wy) {
  return std::snprintf(out, size, "%s %f %f\n", kWindCommand, static_cast<double>(wx), static_cast<double>(wy));
}

// The state block that answers GET_STATE: BEGIN_STATE, YOU, one line per cloud, END_STATE.
inline constexpr char kBeginState[] = "BEGIN_STATE";
inline constexpr char kYou[] = "YOU";
inline constexpr char kThunderstorm[] = "THUNDERSTORM";
inline constexpr char kRainCloud[] = "RAINCLOUD";
inline constexpr char kEndState[] = "END_STATE";

// How much of each reply a player reads; a server keeps its replies within them.
inline constexpr std::size_t kNameReplyCapacity = 64;
inline constexpr std::size_t kWindReplyCapacity = 32;
inline constexpr std::size_t kStateLineCapacity = 1025;

/// The longest command line a server takes (without its "\n").
inline constexpr std::size_t kMaxCommandLength = 1024;
/// The longest player name.
inline constexpr std::size_t kMaxNameLength = 32;

}  // namespace game
