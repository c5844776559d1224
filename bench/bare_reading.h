// The floor zephy's reading of a state block is measured against: the bytes received into
// a 64 KiB buffer, lines found with memchr, each number read by one from_chars call, and
// nothing checked that a well-formed block from an honest server would not need.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "game/protocol_words.h"
#include "game/world_state.h"

namespace bench {

class BareReader {
 public:
  /// Reads one state block into world; receive(data, size) is one receive call.
  template <typename Receive>
  void readBlock(Receive&& receive, game::WorldState& world) {
    for (;;) {
      const std::string_view line = nextLine(receive);
      if (!readLine(line, world)) return;
    }
  }

  /// The next line, without its "\n".
  template <typename Receive>
  std::string_view nextLine(Receive&& receive) {
    for (;;) {
      const char* begin = bytes_.data() + begin_;
      const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', end_ - begin_));
      if (lineFeed != nullptr) {
        begin_ = static_cast<std::size_t>(lineFeed + 1 - bytes_.data());
        return {begin, static_cast<std::size_t>(lineFeed - begin)};
      }
      refill(receive);
    }
  }

 private:
  // Moves the partial line left to the front and receives after it.
  template <typename Receive>
  void refill(Receive& receive) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (end_ == bytes_.size()) throw std::runtime_error("a line longer than the buffer");
    const long got = receive(bytes_.data() + end_, bytes_.size() - end_);
    if (got <= 0) throw std::runtime_error("connection lost");
    end_ += static_cast<std::size_t>(got);
  }

  // False at the block's end.
  static bool readLine(std::string_view line, game::WorldState& world) {
    const char* const end = line.data() + line.size();
    // Where the arguments of a line that begins with key and a space start, or null.
    const auto after = [&](std::string_view key) {
      return line.size() > key.size() && line[key.size()] == ' ' && line.starts_with(key) ? line.data() + key.size()
                                                                                          : nullptr;
    };
    const char* p = nullptr;
    if ((p = after(game::kRainCloud)) != nullptr || (p = after(game::kThunderstorm)) != nullptr) {
      game::Cloud& c = world.clouds.emplace_back();
      for (float* field : {&c.x, &c.y, &c.vx, &c.vy, &c.mass}) p = std::from_chars(p + 1, end, *field).ptr;
    } else if ((p = after(game::kYou)) != nullptr) {
      std::from_chars(p + 1, end, world.ownIndex);
    } else if ((p = after(game::kBeginState)) != nullptr) {
      std::from_chars(p + 1, end, world.stateNumber);
    } else if (line == game::kEndState) {
      return false;
    }
    return true;
  }

  std::vector<char> bytes_ = std::vector<char>(std::size_t{64} * 1024);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace bench
