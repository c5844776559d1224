#include "steering/steering_io.h"

#include <ostream>
#include <streambuf>

namespace steering {

std::ostream& silentConsole() {
  class Discard : public std::streambuf {
   protected:
    int overflow(int c) override { return c; }
  };
  thread_local Discard nothing;
  thread_local std::ostream console(&nothing);
  return console;
}

}  // namespace steering
