// The game protocol as the player speaks it: NAME, GET_STATE with its state block, WIND.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "game/protocol_words.h"
#include "game/world_state.h"
#include "link/server_connection.h"

namespace server_link {

using game::Cloud;
using game::Wind;
using game::WorldState;

/// The most clouds kept from one state block. A block that never ends, from a broken or
/// hostile server, would otherwise grow the cloud list until memory runs out; no real game
/// comes near this many, and 4,000,000 clouds of 20 bytes are about 80 MB.
inline constexpr std::size_t kMaxStateClouds = 4'000'000;

/// Sends "NAME zephy" and reads (and ignores) the one-line reply.
void announceName(ServerConnection& connection);

/// Sends "GET_STATE" and reads the state block into an empty world, keeping at most
/// maxClouds clouds; when it drops any, tells the console how many.
void fetchWorldState(ServerConnection& connection, WorldState& world, std::size_t maxClouds = kMaxStateClouds);

/// Sends "WIND %f %f" and reads (and ignores) the one-line reply.
void sendWind(ServerConnection& connection, const Wind& wind);

/// Applies one line of a state block to the world; false when the line ends the block
/// (END_STATE, or any line without a space).
bool applyStateLine(WorldState& world, const char* line);

/// True for a THUNDERSTORM or RAINCLOUD line (the key before the first space).
bool isCloudLine(const char* line);

/// The cloud of a THUNDERSTORM or RAINCLOUD line's arguments, exactly as
/// "%f %f %f %f %f" reads them; fields the line does not supply are 0.
Cloud readCloud(const char* arguments);

/// Reads a state block into an empty world, line by line: readLine(buffer, capacity) reads
/// the next line of at most capacity characters, either into buffer (returning nothing) or
/// wherever it likes, returning where the zero-terminated line is (as
/// LineReader::readLineInPlace does). Cloud lines beyond the first maxClouds are still read,
/// so the block ends where it would anyway, but dropped; returns how many were. Every other
/// line takes effect wherever it comes.
template <typename ReadLine>
std::uint64_t readStateBlock(ReadLine&& readLine, WorldState& world, std::size_t maxClouds = kMaxStateClouds) {
  char buffer[game::kStateLineCapacity + 1];
  std::uint64_t dropped = 0;  // 64 bits even where size_t is 32: an endless block keeps counting
  for (;;) {
    const char* line = buffer;
    if constexpr (std::is_void_v<std::invoke_result_t<ReadLine&, char*, std::size_t>>) {
      readLine(buffer, game::kStateLineCapacity);
    } else {
      line = readLine(buffer, game::kStateLineCapacity);
    }
    if (world.clouds.size() >= maxClouds && isCloudLine(line)) {
      ++dropped;
    } else if (!applyStateLine(world, line)) {
      return dropped;
    }
  }
}

}  // namespace server_link
