// Progress and failure messages on standard output.
#pragma once

#include <cstdio>

/// printf to standard output, flushed at once so that a watcher (or a pipe)
/// sees each message when it happens.
template <typename... Args>
void say(const char* format, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    std::fputs(format, stdout);
  } else {
    std::printf(format, args...);
  }
  std::fflush(stdout);
}
