// Cutting a byte stream into lines, one byte at a time, apart from where the bytes come
// from. The plain form of the framing: the connection's LineReader frames alike, run by
// run, and the tests and the line fuzzer hold it to this.
#pragma once

#include <cstddef>

namespace server_link {

/// Reads one line into buffer (room for capacity characters and a terminating zero) and
/// returns its length. "\n" ends the line and is not stored; "\r" is dropped wherever it
/// appears (the next byte takes its place); a line longer than capacity is cut there and
/// its rest is what the next call returns. nextByte() yields the next byte or throws.
template <typename NextByte>
std::size_t frameLine(NextByte&& nextByte, char* buffer, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity) {
    buffer[n] = nextByte();
    if (buffer[n] == '\n') break;
    if (buffer[n] != '\r') ++n;
  }
  buffer[n] = '\0';
  return n;
}

}  // namespace server_link
