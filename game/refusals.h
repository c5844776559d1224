// Every reason a server gives after "ERROR ", listed once: the game refuses winds, the
// conversation refuses lines, the server refuses connections, and all of them, the fuzzer
// and the check of docs/game.md read this table. Here, below the arena's folders, because
// the game's own rules (arena/sim) are the first to refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "game/protocol_words.h"

namespace game {

/// Why a command or a connection is refused. Count is no reason: it counts them.
enum class Refusal : std::uint8_t {
  BadName,
  AlreadyNamed,
  NoRoom,
  NameFirst,
  MalformedWind,
  NumberOutOfRange,
  WindNotFinite,
  WindIsZero,
  WindTooWeak,
  WindTooStrong,
  WorldFull,
  OneWindPerStep,
  Absorbed,
  UnknownCommand,
  LineTooLong,
  GetStateTakesNothing,
  TooManyErrors,
  IdleTooLong,
  ServerFull,
  NotAPlayerOfThisGame,
  ProgramAlreadyJoined,
  TooLateToJoin,
  TooManyConnections,
  WorldTakesNothing,
  UnknownFormat,
  MalformedNote,
  NoteTooLong,
  OneNotePerStep,
  MalformedShape,
  UnknownColour,
  TooManyShapes,
  TooManyNotes,
  Count
};

struct RefusalText {
  Refusal refusal;
  const char* text;
};

/// In the order of the enum. A reason that carries a value would be listed by its fixed part.
inline constexpr RefusalText kRefusals[] = {
    {Refusal::BadName, "bad name"},
    {Refusal::AlreadyNamed, "already named"},
    {Refusal::NoRoom, "no room"},
    {Refusal::NameFirst, "NAME first"},
    {Refusal::MalformedWind, "malformed wind"},
    {Refusal::NumberOutOfRange, "number out of range"},
    {Refusal::WindNotFinite, "wind not finite"},
    {Refusal::WindIsZero, "wind is zero"},
    {Refusal::WindTooWeak, "wind too weak"},
    {Refusal::WindTooStrong, "wind too strong"},
    {Refusal::WorldFull, "world full"},
    {Refusal::OneWindPerStep, "one wind per step"},
    {Refusal::Absorbed, "absorbed"},
    {Refusal::UnknownCommand, "unknown command"},
    {Refusal::LineTooLong, "line too long"},
    {Refusal::GetStateTakesNothing, "GET_STATE takes nothing"},
    {Refusal::TooManyErrors, "too many errors"},
    {Refusal::IdleTooLong, "idle too long"},
    {Refusal::ServerFull, "server full"},
    {Refusal::NotAPlayerOfThisGame, "not a player of this game"},
    {Refusal::ProgramAlreadyJoined, "program already joined"},
    {Refusal::TooLateToJoin, "too late to join"},
    {Refusal::TooManyConnections, "too many connections"},
    {Refusal::WorldTakesNothing, "WORLD takes nothing"},
    {Refusal::UnknownFormat, "unknown format"},
    {Refusal::MalformedNote, "malformed note"},
    {Refusal::NoteTooLong, "note too long"},
    {Refusal::OneNotePerStep, "one note per step"},
    {Refusal::MalformedShape, "malformed shape"},
    {Refusal::UnknownColour, "unknown colour"},
    {Refusal::TooManyShapes, "too many shapes"},
    {Refusal::TooManyNotes, "too many notes"},
};

/// What every refusal line starts with.
inline constexpr char kErrorReply[] = "ERROR ";

constexpr const char* refusalText(Refusal refusal) { return kRefusals[static_cast<std::size_t>(refusal)].text; }

/// The whole reply: "ERROR <reason>\n".
inline std::string refusalLine(Refusal refusal) { return std::string(kErrorReply) + refusalText(refusal) + "\n"; }

namespace refusal_checks {

// One row per reason, in the enum's order, so that refusalText is an index.
constexpr bool oneRowEach() {
  if (std::size(kRefusals) != static_cast<std::size_t>(Refusal::Count)) return false;
  for (std::size_t i = 0; i < std::size(kRefusals); ++i) {
    if (static_cast<std::size_t>(kRefusals[i].refusal) != i) return false;
  }
  return true;
}

// A player reads a refusal with the room of a WIND reply: the line without its "\n" must fit.
constexpr bool allFit() {
  for (const RefusalText& row : kRefusals) {
    if (std::string_view(kErrorReply).size() + std::string_view(row.text).size() > kWindReplyCapacity - 1) {
      return false;
    }
  }
  return true;
}

static_assert(oneRowEach(), "kRefusals needs one row per Refusal, in the enum's order");
static_assert(allFit(), "a refusal line must stay under the 32 characters a player reads");

}  // namespace refusal_checks

}  // namespace game
