// The connection's line reader against the plain framing, one byte per receive call: the
// same bytes, handed over in pieces the input chooses and read with a capacity it chooses,
// copied or in place, must give the same lines, lose the connection at the same read with
// the same word, and never receive before every byte received so far is used.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/protocol_words.h"
#include "link/line_framing.h"
#include "link/line_reader.h"

namespace {

// The stream after the input's first two bytes, handed over in pieces of 1 to `longest`
// bytes, then ending or failing.
struct Pieces {
  Pieces(const std::uint8_t* data, std::size_t count, std::size_t longest, bool failing)
      : bytes(data), size(count), fails(failing) {
    for (std::size_t end = 0; end < size;) ends.push_back(end += 1 + (end * 7919 % longest));
  }

  long receive(char* out, std::size_t room) {
    if (delivered == size) return fails ? -1 : 0;
    const std::size_t piece = std::min({room, size - delivered, pieceEnd(delivered) - delivered});
    std::copy(bytes + delivered, bytes + delivered + piece, out);
    delivered += piece;
    return static_cast<long>(piece);
  }

  // Where the piece that holds byte `at` ends.
  std::size_t pieceEnd(std::size_t at) const { return std::min(*std::upper_bound(ends.begin(), ends.end(), at), size); }

  const std::uint8_t* bytes;
  std::size_t size;
  bool fails;
  std::vector<std::size_t> ends;
  std::size_t delivered = 0;
};

std::string lostWord(const server_link::ConnectionLost& lost) { return std::string("<") + lost.what() + ">"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t capacity = data[0] == 255 ? game::kStateLineCapacity : 1 + data[0] % 80;
  const std::size_t longest = 1 + data[1] / 2;
  const bool fails = (data[1] & 1) != 0;

  // The plain framing: each line and how many bytes it had used by then.
  Pieces plainStream{data + 2, size - 2, longest, fails};
  std::vector<std::string> plain;
  std::vector<std::size_t> used;
  const auto nextByte = [&] {
    char byte = 0;
    const long result = plainStream.receive(&byte, 1);
    if (result <= 0) throw server_link::ConnectionLost(result == 0 ? "closed" : "failed");
    return byte;
  };
  for (;;) {
    std::string line(capacity + 1, '#');
    try {
      line.resize(server_link::frameLine(nextByte, line.data(), capacity));
    } catch (const server_link::ConnectionLost& lost) {
      plain.push_back(lostWord(lost));
      break;
    }
    plain.push_back(line);
    used.push_back(plainStream.delivered);
  }

  // The reader, copying even lines and reading odd ones in place.
  Pieces stream{data + 2, size - 2, longest, fails};
  server_link::LineReader reader;
  const auto receive = [&](char* out, std::size_t room) { return stream.receive(out, room); };
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::string line(capacity + 1, '#');
    std::string expected = plain[i];
    try {
      if (i % 2 == 0) {
        line.resize(reader.readLine(receive, line.data(), capacity));
      } else {
        line = reader.readLineInPlace(receive, line.data(), capacity);
        expected = expected.substr(0, expected.find('\0'));  // a zero-terminated line shows that much
      }
    } catch (const server_link::ConnectionLost& lost) {
      line = lostWord(lost);
    }
    if (line != expected) std::abort();
    const bool lost = i + 1 == plain.size();
    if (!lost && stream.delivered != (used[i] == 0 ? 0 : stream.pieceEnd(used[i] - 1))) std::abort();  // received early
  }
  return 0;
}
