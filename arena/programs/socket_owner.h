// Where games share this machine's network, a connection is told apart by the process that
// holds its other end: the kernel's table of TCP sockets gives the socket, /proc the
// process, and its ancestry the player program that started it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace arena::programs {

/// Which of `programs` (process ids of player programs, as started) holds the client end of
/// the loopback connection from port `clientPort` to port `serverPort`, in itself or in a
/// process it started; nothing when no living process of theirs does (a stranger, or a
/// process that ended before it could be looked at).
std::optional<std::size_t> connectionOwner(std::uint16_t clientPort, std::uint16_t serverPort,
                                           const std::vector<int>& programs);

}  // namespace arena::programs
