// Reading back the arena's own JSON Lines files (replays, games files) from anyone: each line
// taken within a bound, and sized up before it is parsed, so that no file can make a reader
// take in more than the line bound, or nest deeper than the arena ever writes.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace arena {

/// The deepest nesting of arrays and objects read. The arena's deepest line nests 5 deep (a
/// decision's refused course inside a replay frame's events); 16 leaves room for what later
/// versions add, and keeps the JSON library's recursive copies, comparisons and dumps of a
/// line far from the end of the stack (a line nested 100,000 deep would overflow it).
inline constexpr std::size_t kMostJsonDepth = 16;

/// Lines of at most maxLine bytes, read a block at a time: a line without end (a device, a
/// binary, a file that is no JSON Lines) costs no more than the bound before it is refused.
/// The files read are text, so a NUL byte ends the reading at once.
class LineReader {
 public:
  enum class Got {
    Line,     ///< a line, its end taken off
    CutLine,  ///< the last line, with no end: cut short, or the file ends without one
    End,
    TooLong,  ///< more than maxLine bytes before the line's end
    NotText,  ///< a NUL byte
    Failed,   ///< the stream could not be read: see error()
  };

  LineReader(std::istream& in, std::size_t maxLine) : in_(in), maxLine_(maxLine), block_(std::size_t{1} << 16) {}

  Got next(std::string& line) {
    line.clear();
    for (;;) {
      if (begin_ == end_) {
        begin_ = 0;
        errno = 0;
        in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
        end_ = static_cast<std::size_t>(in_.gcount());
        if (end_ == 0) {
          if (in_.bad()) {
            error_ = errno;
            return Got::Failed;
          }
          return line.empty() ? Got::End : Got::CutLine;
        }
      }
      const char* start = block_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
      const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
      if (std::memchr(start, '\0', length) != nullptr) return Got::NotText;
      if (length > maxLine_ - line.size()) return Got::TooLong;
      // The line never takes room beyond the bound, which growing by doubling would.
      if (line.capacity() - line.size() < length) {
        line.reserve(std::min(maxLine_, std::max(line.size() + length, 2 * line.capacity())));
      }
      line.append(start, length);
      begin_ += length + (newline != nullptr ? 1 : 0);
      if (newline != nullptr) return Got::Line;
    }
  }

  /// Lines from here on may take up to maxLine bytes.
  void limit(std::size_t maxLine) { maxLine_ = maxLine; }

  /// The system's reason for Got::Failed, 0 when the stream gave none.
  int error() const { return error_; }

 private:
  std::istream& in_;
  std::size_t maxLine_;
  std::vector<char> block_;
  std::size_t begin_ = 0, end_ = 0;
  int error_ = 0;
};

/// A line's size as the JSON library would build it, told from its brackets and commas
/// outside strings, without parsing it.
struct JsonShape {
  std::size_t depth = 0;  ///< the deepest nesting of arrays and objects
  /// At least the values (and members) parsing it builds: each comes after a comma or opens
  /// an array or object, or is the first one. What parsing takes grows with it.
  std::size_t values = 1;
};

/// Up to the first error in the text, the library reads strings, and so what is outside them,
/// exactly as this does: it never nests deeper nor builds more than the shape says.
inline JsonShape jsonShape(std::string_view text) {
  JsonShape shape;
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        shape.depth = std::max(shape.depth, ++depth);
        ++shape.values;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',':
        ++shape.values;
        break;
      default:
        break;
    }
  }
  return shape;
}

}  // namespace arena
