// Whole lines over a blocking socket, for test servers, test clients and load tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"

/// Sends every byte; false once the peer is gone.
inline bool sendAll(platform::SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = platform::sendBytes(socket, bytes.data(), bytes.size());
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

/// The next line without its "\n", or nothing once the peer has closed. `pending` keeps
/// what arrived after that line, for the next call.
inline std::optional<std::string> receiveLine(platform::SocketHandle socket, std::string& pending) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    char chunk[65536];
    const long received = platform::receiveBytes(socket, chunk, sizeof chunk);
    if (received <= 0) return std::nullopt;
    pending.append(chunk, static_cast<std::size_t>(received));
  }
}
