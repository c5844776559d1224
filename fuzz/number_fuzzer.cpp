// Cloud-line arguments: the fast reader must give exactly the floats "%f %f %f %f %f" gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // read up to the first zero byte
  game::Cloud scanned;
  std::sscanf(text.c_str(), "%f %f %f %f %f", &scanned.x, &scanned.y, &scanned.vx, &scanned.vy, &scanned.mass);
  const game::Cloud fast = server_link::readCloud(text.c_str());
  if (std::memcmp(&fast, &scanned, sizeof fast) != 0) std::abort();
  return 0;
}
