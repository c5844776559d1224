#include "steering/steering_io.h"

#include <iostream>
#include <streambuf>

#include "link/protocol.h"

namespace steering {

SteeringIo programIo() {
  return {std::cout, [](const Wind& wind) { ::sendWind(processConnection(), wind); }};
}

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
