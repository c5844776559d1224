#include "steering/steering_io.h"

#include <iostream>

#include "link/protocol.h"

namespace steering {

SteeringIo programIo() {
  return {std::cout, [](const Wind& wind) { ::sendWind(processConnection(), wind); }};
}

}  // namespace steering
