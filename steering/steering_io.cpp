#include "steering/steering_io.h"

#include <new>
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
  // Each thread has a stream of its own (a stream's formatting state is written as it
  // prints), made at its first use and never destroyed: MinGW's thread runtime frees
  // thread-local storage before it runs the destructors of what lives there, and a thread
  // that ended would crash the program.
  struct Console {
    Discard nothing;
    std::ostream stream{&nothing};
  };
  alignas(Console) thread_local unsigned char storage[sizeof(Console)];
  thread_local Console* console = nullptr;
  if (console == nullptr) console = new (storage) Console;
  return console->stream;
}

}  // namespace steering
