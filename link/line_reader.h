// Bytes to lines, apart from where the bytes come from: the connection reads through it
// from its socket, the fuzzer and the wire benchmark from their own sources.
//
// Lines are framed exactly as frameLine (line_framing.h) frames them one byte at a time,
// but found with memchr in the received bytes and copied run by run: at 100,000 cloud
// lines a block, byte by byte through a callback cost more than reading the numbers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "link/input_buffer.h"

namespace server_link {

/// Raised when the peer closes ("closed") or a receive fails ("failed").
class ConnectionLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LineReader {
 public:
  /// Reads one line into buffer (room for capacity characters and a terminating zero) and
  /// returns its length, framed as frameLine does: "\n" ends the line and is not stored;
  /// "\r" is dropped wherever it appears; a line longer than capacity is cut there and its
  /// rest is what the next call returns. receive(data, size) is one receive call (bytes,
  /// 0 at the end, -1 on failure); its end or failure raises ConnectionLost at the very
  /// byte where reading one byte per receive call would have met it.
  template <typename Receive>
  std::size_t readLine(Receive&& receive, char* buffer, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity) {
      waitForBytes(receive);
      const char* begin = input_.waiting();
      // Reading one byte at a time takes every byte of this window up to its first "\n":
      // capacity - n bytes can hold no more than capacity - n to store.
      const std::size_t window = std::min(input_.waitingSize(), capacity - n);
      const char* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', window));
      const char* end = lineFeed != nullptr ? lineFeed : begin + window;
      n += copyDroppingCarriageReturns(begin, end, buffer + n);
      input_.take(static_cast<std::size_t>(end - begin) + (lineFeed != nullptr ? 1 : 0));
      if (lineFeed != nullptr) break;
    }
    buffer[n] = '\0';
    return n;
  }

  /// The next line as readLine frames it, zero-terminated, without copying it where it
  /// can: a line that lies whole in the bytes received, shorter than capacity and without
  /// "\r", is returned where it lies, its "\n" overwritten by the zero. Any other line is
  /// read into buffer (room for capacity characters and a zero), which is returned. The
  /// line stays valid until the next read. Raises ConnectionLost as readLine does.
  template <typename Receive>
  const char* readLineInPlace(Receive&& receive, char* buffer, std::size_t capacity) {
    if (capacity > 0) {
      waitForBytes(receive);
      char* begin = input_.waiting();
      const std::size_t window = std::min(input_.waitingSize(), capacity);
      auto* lineFeed = static_cast<char*>(std::memchr(begin, '\n', window));
      if (lineFeed != nullptr && std::memchr(begin, '\r', static_cast<std::size_t>(lineFeed - begin)) == nullptr) {
        *lineFeed = '\0';
        input_.take(static_cast<std::size_t>(lineFeed - begin) + 1);
        return begin;
      }
    }
    readLine(receive, buffer, capacity);
    return buffer;
  }

  /// Forgets everything received (the connection is gone).
  void clear() { input_.clear(); }

 private:
  template <typename Receive>
  void waitForBytes(Receive& receive) {
    long result = 0;
    if (!input_.fill(receive, result)) throw ConnectionLost(result == 0 ? "closed" : "failed");
  }

  // Copies [begin, end) to out but for its "\r"s; returns how many bytes it wrote.
  static std::size_t copyDroppingCarriageReturns(const char* begin, const char* end, char* out) {
    char* const start = out;
    while (begin != end) {
      const auto* carriageReturn =
          static_cast<const char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
      const char* runEnd = carriageReturn != nullptr ? carriageReturn : end;
      std::memcpy(out, begin, static_cast<std::size_t>(runEnd - begin));
      out += runEnd - begin;
      begin = carriageReturn != nullptr ? carriageReturn + 1 : end;
    }
    return static_cast<std::size_t>(out - start);
  }

  InputBuffer input_;
};

}  // namespace server_link
