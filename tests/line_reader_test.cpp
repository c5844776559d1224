// The line reader, which finds lines with memchr and copies them run by run, against what
// reading one byte per receive call gives: each case's bytes handed over in pieces cut at
// every pair of points, read both as copies and in place, must give the same lines, fail
// at the same read, and never receive before every byte received so far is used.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "link/line_framing.h"
#include "link/line_reader.h"

namespace {

using namespace server_link;

// A peer's stream as the receive calls see it: pieces, then an orderly end or a failure.
struct CutStream {
  std::string bytes;
  std::vector<std::size_t> cuts;  // where one receive call's piece ends and the next begins
  bool fails = false;

  std::size_t delivered = 0;  // bytes handed over so far
  std::size_t piece = 0;

  long receive(char* data, std::size_t size) {
    if (delivered == bytes.size()) return fails ? -1 : 0;
    while (piece < cuts.size() && cuts[piece] <= delivered) ++piece;
    const std::size_t pieceEnd = piece < cuts.size() ? cuts[piece] : bytes.size();
    const std::size_t n = std::min(size, pieceEnd - delivered);
    bytes.copy(data, n, delivered);
    delivered += n;
    return static_cast<long>(n);
  }

  // Where the piece holding byte `count - 1` ends: all a reader that has used `count` bytes
  // may have received, when it receives only for a byte it needs.
  std::size_t pieceEndAfter(std::size_t count) const {
    if (count == 0) return 0;
    for (const std::size_t cut : cuts) {
      if (cut >= count) return cut;
    }
    return bytes.size();
  }
};

// What successive reads give: each line, then "<closed>" or "<failed>".
struct Reads {
  std::vector<std::string> lines;
  std::vector<std::size_t> used;  // bytes the plain reader had used after each read
};

constexpr std::size_t kMaxReads = 4000;  // more than any stream here has lines

// The plain form: one byte per receive call, framed by frameLine.
Reads readOneByteAtATime(CutStream stream, std::size_t capacity) {
  Reads reads;
  const auto nextByte = [&]() {
    char byte = 0;
    const long result = stream.receive(&byte, 1);
    if (result <= 0) throw ConnectionLost(result == 0 ? "closed" : "failed");
    return byte;
  };
  for (std::size_t i = 0; i < kMaxReads; ++i) {
    std::string line(capacity + 1, '#');
    try {
      line.resize(frameLine(nextByte, line.data(), capacity));
    } catch (const ConnectionLost& lost) {
      reads.lines.push_back(std::string("<") + lost.what() + ">");
      break;
    }
    reads.lines.push_back(line);
    reads.used.push_back(stream.delivered);
  }
  return reads;
}

enum class Form { Copy, InPlace };

// The reader under test; each line's bytes received by then are checked against `used`.
std::vector<std::string> readThrough(CutStream stream, std::size_t capacity, Form form,
                                     const std::vector<std::size_t>& used) {
  LineReader reader;
  const auto receive = [&](char* data, std::size_t size) { return stream.receive(data, size); };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kMaxReads; ++i) {
    std::string buffer(capacity + 1, '#');
    try {
      if (form == Form::Copy) {
        const std::size_t length = reader.readLine(receive, buffer.data(), capacity);
        EXPECT_EQ(buffer[length], '\0');
        buffer.resize(length);
        lines.push_back(buffer);
      } else {
        lines.emplace_back(reader.readLineInPlace(receive, buffer.data(), capacity));  // up to a zero byte
      }
    } catch (const ConnectionLost& lost) {
      lines.push_back(std::string("<") + lost.what() + ">");
      break;
    }
    if (i < used.size()) {
      EXPECT_EQ(stream.delivered, stream.pieceEndAfter(used[i])) << "received early, read " << i;
    }
  }
  return lines;
}

// Up to the first zero byte: what a line read in place shows as a C string.
std::string asCString(const std::string& line) { return line.substr(0, line.find('\0')); }

struct Case {
  const char* name;
  std::string bytes;
  bool fails;
  std::size_t capacity;
  std::vector<std::string> lines;  // what successive reads give, the last one the error
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"a carriage return mid-line", "ab\rcd\n", false, 16, {"abcd", "<closed>"}},
      {"CRLF line ends", "A 1\r\nB 2\r\n", false, 16, {"A 1", "B 2", "<closed>"}},
      {"carriage returns anywhere", "\rA\rB\r\r C\r\n", false, 16, {"AB C", "<closed>"}},
      {"carriage returns do not count towards capacity", "ab\r\r\rcd\n", false, 4, {"abcd", "", "<closed>"}},
      {"exactly at capacity: the line feed is the next line", "abcd\nef\n", false, 4, {"abcd", "", "ef", "<closed>"}},
      {"exactly at capacity, then CRLF", "abcd\r\nx\n", false, 4, {"abcd", "", "x", "<closed>"}},
      {"exactly at capacity, then the end: no byte more is asked for", "abcd", false, 4, {"abcd", "<closed>"}},
      {"a carriage return inside a line at capacity", "abc\rd", false, 4, {"abcd", "<closed>"}},
      {"longer than capacity: the rest comes next", "abcdefghij\n", false, 4, {"abcd", "efgh", "ij", "<closed>"}},
      {"capacity of one", "ab\n\r\n", false, 1, {"a", "b", "", "", "<closed>"}},
      {"a partial last line, then the end", "one\ntw", false, 16, {"one", "<closed>"}},
      {"a partial last line, then a failure", "one\ntw", true, 16, {"one", "<failed>"}},
      {"a partial line of carriage returns, then a failure", "x\n\r\r", true, 16, {"x", "<failed>"}},
      {"empty lines", "\n\n\r\nx\n", false, 16, {"", "", "", "x", "<closed>"}},
      {"nothing at all, then a failure", "", true, 16, {"<failed>"}},
      {"a zero byte is stored like any other",
       std::string("a\0b\n", 4),
       false,
       16,
       {std::string("a\0b", 3), "<closed>"}},
  };
  return table;
}

TEST(LineReader, EveryCaseCutAtEveryPairOfPoints) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Reads plain = readOneByteAtATime(CutStream{c.bytes, {}, c.fails}, c.capacity);
    ASSERT_EQ(plain.lines, c.lines);  // the table says what the plain framing does
    std::vector<std::string> inPlace;
    for (const std::string& line : c.lines) inPlace.push_back(asCString(line));
    const std::size_t n = c.bytes.size();
    for (std::size_t first = 1; first <= n; ++first) {
      for (std::size_t second = first; second <= n; ++second) {
        SCOPED_TRACE("pieces cut at " + std::to_string(first) + " and " + std::to_string(second));
        const CutStream stream{c.bytes, {first, second}, c.fails};
        EXPECT_EQ(readThrough(stream, c.capacity, Form::Copy, plain.used), c.lines);
        EXPECT_EQ(readThrough(stream, c.capacity, Form::InPlace, plain.used), inPlace);
      }
    }
    const CutStream byteByByte{c.bytes,
                               [&] {
                                 std::vector<std::size_t> cuts;
                                 for (std::size_t i = 1; i < n; ++i) cuts.push_back(i);
                                 return cuts;
                               }(),
                               c.fails};
    EXPECT_EQ(readThrough(byteByByte, c.capacity, Form::Copy, plain.used), c.lines);
  }
}

// Random streams, pieces and capacities, the two forms of read taken in turn.
TEST(LineReader, RandomStreamsAsOneByteAtATime) {
  std::mt19937 rng(1986);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string alphabet = "ab \r\n\r\n0";
  for (int round = 0; round < 3000; ++round) {
    CutStream stream;
    const int length = pick(0, round % 10 == 0 ? 3000 : 120);
    for (int i = 0; i < length; ++i) stream.bytes += alphabet[static_cast<std::size_t>(pick(0, 7))];
    for (std::size_t at = 0; at < stream.bytes.size(); at += static_cast<std::size_t>(pick(1, pick(0, 1) ? 6 : 400))) {
      stream.cuts.push_back(at);
    }
    stream.fails = pick(0, 1) == 1;
    const std::size_t capacity = static_cast<std::size_t>(pick(1, 40));
    const Reads plain = readOneByteAtATime(stream, capacity);
    const Form form = round % 2 == 0 ? Form::Copy : Form::InPlace;
    ASSERT_EQ(readThrough(stream, capacity, form, plain.used), plain.lines) << "round " << round;
  }
}

}  // namespace
