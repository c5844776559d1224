#include "link/protocol.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Reads a decimal integer the way "%d" does (leading blanks, optional sign, digits),
// but saturates out-of-range values instead of leaving them undefined, so that a
// huge YOU number can never wrap around to a valid index. Leaves `out` unchanged
// when there is no number.
void scanInt(const char* text, std::int32_t& out) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  out = static_cast<std::int32_t>(
      value > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : value);
}

// Fields the line does not supply stay 0, so a short line yields a massless cloud.
Cloud scanCloud(const char* text) {
  Cloud cloud;
  std::sscanf(text, "%f %f %f %f %f", &cloud.x, &cloud.y, &cloud.vx, &cloud.vy, &cloud.mass);
  return cloud;
}

}  // namespace

bool applyStateLine(WorldState& world, const char* line) {
  const char* space = std::strchr(line, ' ');
  if (space == nullptr) return false;
  const std::string_view key(line, static_cast<std::size_t>(space - line));
  const char* arguments = space + 1;
  if (key == "BEGIN_STATE") {
    scanInt(arguments, world.stateNumber);
  } else if (key == "YOU") {
    scanInt(arguments, world.ownIndex);
  } else if (key == "THUNDERSTORM" || key == "RAINCLOUD") {
    world.clouds.push_back(scanCloud(arguments));
  } else if (key == "END_STATE") {
    return false;
  }
  return true;
}

void announceName(ServerConnection& connection) {
  char command[64];
  const int length = std::snprintf(command, sizeof command, "NAME %s\n", kPlayerName);
  sendCommand(connection, command, static_cast<std::size_t>(length));
  char reply[kNameReplyCapacity + 1];
  readLine(connection, reply, kNameReplyCapacity);
}

void fetchWorldState(ServerConnection& connection, WorldState& world) {
  static constexpr char kCommand[] = "GET_STATE\n";
  sendCommand(connection, kCommand, sizeof kCommand - 1);
  readStateBlock([&](char* line, std::size_t capacity) { readLine(connection, line, capacity); }, world);
}

void sendWind(ServerConnection& connection, const Wind& wind) {
  // Room for two of the longest "%f" floats (39 digits before the point).
  char command[128];
  const int length = std::snprintf(command, sizeof command, "WIND %f %f\n",
                                   static_cast<double>(wind.wx), static_cast<double>(wind.wy));
  sendCommand(connection, command, static_cast<std::size_t>(length));
  char reply[kWindReplyCapacity + 1];
  readLine(connection, reply, kWindReplyCapacity);
}
