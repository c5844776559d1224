// The bytes a connection has received and not yet handed out. Reading a state block one
// byte per receive call costs a system call per byte (about 100 ms for 10,000 clouds); this
// takes what the system has, up to 64 KiB at a time, and hands it out one byte at a time
// (next) or as the run of bytes waiting (waiting, take), for the line reader to search.
//
// To the line framing above it this is the same as one byte per receive: the same bytes
// in the same order, the end of the stream (0) and a failure (-1) seen at the very byte
// where a one-byte receive would have seen them. Only the socket is drained sooner.
#pragma once

#include <cstddef>
#include <vector>

namespace server_link {

class InputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{64} * 1024;

  /// Makes sure a byte is waiting: receive(data, size) is one receive call (bytes, 0 at
  /// the end, -1 on failure), made only when every byte received so far has been handed
  /// out. Returns false when that call ended the stream or failed; `result` then holds its
  /// answer.
  template <typename Receive>
  bool fill(Receive&& receive, long& result) {
    if (position_ != end_) return true;
    if (bytes_.empty()) bytes_.resize(kCapacity);
    result = receive(bytes_.data(), bytes_.size());
    if (result <= 0) return false;
    position_ = 0;
    end_ = static_cast<std::size_t>(result);
    return true;
  }

  /// The next byte, received as fill does. Returns false (and leaves `out` alone) when the
  /// receive call ended the stream or failed; `result` then holds its answer.
  template <typename Receive>
  bool next(Receive&& receive, char& out, long& result) {
    if (!fill(receive, result)) return false;
    out = bytes_[position_++];
    return true;
  }

  /// The bytes received and not yet handed out (waitingSize() of them), writable so that
  /// a line read in place may end in a zero where its "\n" was.
  char* waiting() { return bytes_.data() + position_; }
  std::size_t waitingSize() const { return end_ - position_; }

  /// Hands out the first count waiting bytes (count <= waitingSize()).
  void take(std::size_t count) { position_ += count; }

  /// Forgets everything received (the connection is gone).
  void clear() { position_ = end_ = 0; }

 private:
  std::vector<char> bytes_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace server_link
