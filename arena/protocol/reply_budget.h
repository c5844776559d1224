// Bytes of replies queued for all clients and not yet written: one budget for the server,
// so that many slow readers together cannot take its memory either.
#pragma once

#include <cstddef>

namespace arena {

class ReplyBudget {
 public:
  explicit ReplyBudget(std::size_t limit) : limit_(limit) {}

  bool exhausted() const { return used_ >= limit_; }
  std::size_t used() const { return used_; }
  void take(std::size_t bytes) { used_ += bytes; }
  void give(std::size_t bytes) { used_ -= bytes; }

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};

}  // namespace arena
