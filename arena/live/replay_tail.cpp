/*
 * Follows a growing file: each poll reads what was appended since the last and hands finished
 * lines to the listener, until a read error or an overlong unfinished line ends it for good.
 */
#include "arena/live/replay_tail.h"

#include <array>
#include <string_view>
#include <utility>

namespace arena {

ReplayTail::ReplayTail(std::string path, ReplayListener& listener, std::size_t longestLine)
    : path_(std::move(path)), listener_(listener), longestLine_(longestLine) {}

bool ReplayTail::poll() {
  if (gaveUp_) return false;
  if (!file_) {
    file_.reset(std::fopen(path_.c_str(), "rb"));
    if (!file_) return true;  // not made yet
  }
  std::array<char, std::size_t{64} * 1024> chunk{};
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file_.get());
    std::string_view rest(chunk.data(), got);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      // With "ab" kept from an earlier read and "c\nd" now, the listener gets "abc" and "d" waits.
      partial_.append(rest.substr(0, end));
      listener_.replayLine(partial_);
      partial_.clear();
    }
    partial_.append(rest);
    if (partial_.size() > longestLine_) {
      gaveUp_ = true;
      // A plain clear() would typically keep the large buffer allocated.
      partial_ = std::string();
      return false;
    }
    // A short read means end of file or an error, told apart below.
    if (got < chunk.size()) break;
  }
  if (std::ferror(file_.get()) != 0) {
    gaveUp_ = true;
    return false;
  }
  // At the end for now: the writer may add more, and the next read must look again.
  std::clearerr(file_.get());
  return true;
}

}  // namespace arena
