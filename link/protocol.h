// The game protocol as the player speaks it: NAME, GET_STATE with its state block, WIND.
#pragma once

#include <cstddef>

#include "game/protocol.h"
#include "game/world_state.h"
#include "link/server_connection.h"

namespace server_link {

using game::Cloud;
using game::Wind;
using game::WorldState;

inline constexpr char kPlayerName[] = "zephy";

/// Sends "NAME zephy" and reads (and ignores) the one-line reply.
void announceName(ServerConnection& connection);

/// Sends "GET_STATE" and reads the state block into an empty world.
void fetchWorldState(ServerConnection& connection, WorldState& world);

/// Sends "WIND %f %f" and reads (and ignores) the one-line reply.
void sendWind(ServerConnection& connection, const Wind& wind);

/// Applies one line of a state block to the world; false when the line ends the block
/// (END_STATE, or any line without a space).
bool applyStateLine(WorldState& world, const char* line);

/// The cloud of a THUNDERSTORM or RAINCLOUD line's arguments, exactly as
/// "%f %f %f %f %f" reads them; fields the line does not supply are 0.
Cloud readCloud(const char* arguments);

/// Reads a state block into the world, line by line: readLine(buffer, capacity) fills
/// buffer with the next line of at most capacity characters.
template <typename ReadLine>
void readStateBlock(ReadLine&& readLine, WorldState& world) {
  char line[game::kStateLineCapacity + 1];
  do {
    readLine(line, game::kStateLineCapacity);
  } while (applyStateLine(world, line));
}

}  // namespace server_link
