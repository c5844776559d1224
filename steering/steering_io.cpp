#include "steering/steering_io.h"

#include <ostream>
#include <streambuf>

namespace steering {

std::ostream& silentConsole() {
  class Discard : public std::streambuf {
   protected:
    int overflow(int c) override { return c; }
    // Whole strings at once: a refused course prints a line, and some ticks refuse
    // hundreds of thousands.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  };
  thread_local Discard nothing;
  thread_local std::ostream console(&nothing);
  return console;
}

}  // namespace steering
