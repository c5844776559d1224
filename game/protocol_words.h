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

// Commands for players that ask for more than zephy does: each is opt-in, and a client
// that never sends one hears exactly what it always heard.
/// The world's facts in one line: "WORLD key=value ...".
inline constexpr char kWorldCommand[] = "WORLD";
/// "FORMAT 2": this connection's cloud lines end with the cloud's id and its owner.
inline constexpr char kFormatCommand[] = "FORMAT";
inline constexpr int kPlainFormat = 1;
inline constexpr int kFormatWithIds = 2;
/// "NOTE <text>" and "DRAW <shape> ...": the player's own reasons at this step, for the pages.
inline constexpr char kNoteCommand[] = "NOTE";
inline constexpr char kDrawCommand[] = "DRAW";
inline constexpr char kDrawLine[] = "LINE";      ///< x1 y1 x2 y2
inline constexpr char kDrawCircle[] = "CIRCLE";  ///< x y r
inline constexpr char kDrawCross[] = "CROSS";    ///< x y
/// The colours a shape may be given; without one it takes the player's own.
inline constexpr const char* kDrawColours[] = {"red", "orange", "yellow", "green", "blue", "purple", "grey", "black"};
/// Per player and step: one note of this many characters at most, and this many shapes.
inline constexpr std::size_t kMaxNoteLength = 160;
inline constexpr std::size_t kMaxShapesPerStep = 8;
/// A shape's numbers are finite and within this of 0.
inline constexpr double kMaxDrawCoordinate = 1e6;
/// What one player's notes and shapes may add to a game's replay, so that a player cannot
/// make it many times what the game itself writes: one step's notes and shapes per
/// `steps_per_decision` steps (as WORLD tells it: the rate a built-in player decides at),
/// with this many steps' worth saved up for a player that falls behind and catches up,
inline constexpr std::int64_t kNoteStepsSaved = 4;
/// and this many bytes in all, per game. A note counts its characters, a shape and each
/// step's record about what they take in the replay.
inline constexpr std::size_t kNoteBudgetBytes = std::size_t{128} << 10;
inline constexpr std::size_t kShapeNoteBytes = 40;
inline constexpr std::size_t kNoteStepBytes = 80;
/// The league's games last 200 decision periods: a player that says and draws all a step
/// holds once every period loses nothing in one.
static_assert(200 * (kNoteStepBytes + kMaxNoteLength + kMaxShapesPerStep * kShapeNoteBytes) <= kNoteBudgetBytes,
              "the note budget cuts a player that keeps to one step's notes a period");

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
