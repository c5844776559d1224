#include "link/protocol.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string_view>

namespace server_link {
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
      value > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : value);
}

// The blanks "%f" skips in the "C" locale, the program's: std::isspace would ask the
// locale for each character, and a cloud line has some thirty.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal ("-12.5", "3", ".25"; no sign "+", no exponent, no hex, inf or nan) at
// `text`, ended by a blank or by `end`: read with from_chars, which rounds exactly as
// strtof and so as "%f" does, in one pass that also finds where the number ends (the fixed
// form takes no exponent, and the first character rules out inf and nan). Anything else
// leaves `text` alone and says no.
bool scanPlainNumber(const char*& text, const char* end, float& value) {
  const char* first = text + (*text == '-' ? 1 : 0);
  if (!isDigit(*first) && *first != '.') return false;
  const auto [stop, error] = std::from_chars(text, end, value, std::chars_format::fixed);
  if (error != std::errc() || (stop != end && !isBlank(*stop))) return false;  // out of range, for one: "%f" decides
  text = stop;
  return true;
}

bool isCloudKey(std::string_view key) { return key == game::kThunderstorm || key == game::kRainCloud; }

}  // namespace

// Fields the line does not supply stay 0, so a short line yields a massless cloud.
// Plain decimals take the fast road; any other spelling sends the whole line to "%f".
Cloud readCloud(const char* arguments) {
  Cloud cloud;
  float* const fields[] = {&cloud.x, &cloud.y, &cloud.vx, &cloud.vy, &cloud.mass};
  const char* const end = arguments + std::strlen(arguments);
  const char* text = arguments;
  for (float* field : fields) {
    while (isBlank(*text)) ++text;
    if (text == end) return cloud;  // the scan would stop here too
    if (!scanPlainNumber(text, end, *field)) {
      cloud = Cloud{};
      std::sscanf(arguments, "%f %f %f %f %f", &cloud.x, &cloud.y, &cloud.vx, &cloud.vy, &cloud.mass);
      return cloud;
    }
  }
  return cloud;
}

bool applyStateLine(WorldState& world, const char* line) {
  const char* space = std::strchr(line, ' ');
  if (space == nullptr) return false;
  const std::string_view key(line, static_cast<std::size_t>(space - line));
  const char* arguments = space + 1;
  if (key == game::kBeginState) {
    scanInt(arguments, world.stateNumber);
  } else if (key == game::kYou) {
    scanInt(arguments, world.ownIndex);
  } else if (isCloudKey(key)) {
    world.clouds.push_back(readCloud(arguments));
  } else if (key == game::kEndState) {
    return false;
  }
  return true;
}

bool isCloudLine(const char* line) {
  const char* space = std::strchr(line, ' ');
  return space != nullptr && isCloudKey(std::string_view(line, static_cast<std::size_t>(space - line)));
}

void announceName(ServerConnection& connection) {
  char command[64];
  const int length = std::snprintf(command, sizeof command, "%s %s\n", game::kNameCommand, game::kPlayerName);
  sendCommand(connection, command, static_cast<std::size_t>(length));
  char reply[game::kNameReplyCapacity + 1];
  readLine(connection, reply, game::kNameReplyCapacity);
}

void fetchWorldState(ServerConnection& connection, WorldState& world, std::size_t maxClouds) {
  char command[32];
  const int length = std::snprintf(command, sizeof command, "%s\n", game::kGetStateCommand);
  sendCommand(connection, command, static_cast<std::size_t>(length));
  const std::uint64_t dropped =
      readStateBlock([&](char* buffer, std::size_t capacity) { return readLineInPlace(connection, buffer, capacity); },
                     world, maxClouds);
  if (dropped != 0) {
    *connection.console << "state " << world.stateNumber << ": " << dropped << " clouds beyond the first " << maxClouds
                        << " dropped\n"
                        << std::flush;
  }
}

void sendWind(ServerConnection& connection, const Wind& wind) {
  char command[128];
  const int length = game::formatWindCommand(command, sizeof command, wind.wx, wind.wy);
  sendCommand(connection, command, static_cast<std::size_t>(length));
  char reply[game::kWindReplyCapacity + 1];
  readLine(connection, reply, game::kWindReplyCapacity);
}

}  // namespace server_link
