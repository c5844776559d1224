// Reading lines through the connection's input buffer against reading them one byte per
// receive call: the same byte streams, cut into random chunks, must give the same lines
// and the same "closed" or "failed" at the same read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/input_buffer.h"
#include "link/line_framing.h"

namespace {

using namespace server_link;

// A peer's stream as the receive calls see it: chunks, then an orderly end or a failure.
struct Stream {
  std::string bytes;
  std::vector<std::size_t> chunks;  // sizes the system hands over per receive call
  bool fails = false;               // ends with a receive error instead of the end of stream
};

// What a sequence of reads yields: each line, or the error that ended it.
std::vector<std::string> readAll(const Stream& stream, const std::vector<std::size_t>& capacities, bool buffered) {
  std::size_t delivered = 0, chunk = 0;
  auto receive = [&](char* data, std::size_t size) -> long {
    if (delivered == stream.bytes.size()) return stream.fails ? -1 : 0;
    std::size_t n = chunk < stream.chunks.size() ? stream.chunks[chunk++] : 1;
    n = std::min({n, size, stream.bytes.size() - delivered});
    stream.bytes.copy(data, n, delivered);
    delivered += n;
    return static_cast<long>(n);
  };
  InputBuffer input;
  auto nextByte = [&]() -> char {
    char byte = 0;
    long result = 0;
    if (buffered) {
      if (!input.next(receive, byte, result)) throw std::string(result == 0 ? "closed" : "failed");
      return byte;
    }
    result = receive(&byte, 1);  // the plain form: one byte per receive call
    if (result <= 0) throw std::string(result == 0 ? "closed" : "failed");
    return byte;
  };
  std::vector<std::string> out;
  for (const std::size_t capacity : capacities) {
    std::string line(capacity + 1, '#');
    try {
      line.resize(frameLine(nextByte, line.data(), capacity));
      out.push_back(line);
    } catch (const std::string& error) {
      out.push_back("<" + error + ">");
      break;
    }
  }
  return out;
}

TEST(InputBuffer, SameLinesAsOneByteAtATime) {
  std::mt19937 rng(801);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string alphabet = "ab \r\n\r\n0";
  const std::size_t capacities[] = {1, 4, 32, 64, 1025};
  for (int round = 0; round < 20000; ++round) {
    Stream stream;
    const int length = pick(0, round % 10 == 0 ? 5000 : 200);
    for (int i = 0; i < length; ++i) {
      stream.bytes += pick(0, 9) == 0 ? static_cast<char>(pick(0, 255)) : alphabet[static_cast<std::size_t>(pick(0, 7))];
    }
    for (int i = 0; i < 64; ++i) stream.chunks.push_back(static_cast<std::size_t>(pick(1, pick(0, 1) ? 8 : 70000)));
    stream.fails = pick(0, 1) == 1;
    std::vector<std::size_t> reads;
    reads.reserve(static_cast<std::size_t>(length) + 2);
    for (int i = 0; i < length + 2; ++i) reads.push_back(capacities[pick(0, 4)]);
    const auto plain = readAll(stream, reads, false);
    ASSERT_EQ(readAll(stream, reads, true), plain) << "round " << round;
    ASSERT_FALSE(plain.empty());
  }
}

}  // namespace
