// Bytes to lines, apart from where the bytes come from: the connection reads through it
// from its socket, the fuzzer and the wire benchmark from their own sources.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "link/input_buffer.h"
#include "link/line_framing.h"

namespace server_link {

/// Raised when the peer closes ("closed") or a receive fails ("failed").
class ConnectionLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LineReader {
 public:
  /// Reads one line into buffer (room for capacity characters and a terminating zero) and
  /// returns its length, framed as frameLine does. receive(data, size) is one receive call
  /// (bytes, 0 at the end, -1 on failure); its end or failure raises ConnectionLost at the
  /// very byte where reading one byte per receive call would have met it.
  template <typename Receive>
  std::size_t readLine(Receive&& receive, char* buffer, std::size_t capacity) {
    const auto nextByte = [&] {
      char byte = 0;
      long result = 0;
      if (!input_.next(receive, byte, result)) throw ConnectionLost(result == 0 ? "closed" : "failed");
      return byte;
    };
    return frameLine(nextByte, buffer, capacity);
  }

  /// Forgets everything received (the connection is gone).
  void clear() { input_.clear(); }

 private:
  InputBuffer input_;
};

}  // namespace server_link
