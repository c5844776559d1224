// Run on the Windows build (under Wine in CI), where no test framework is built: a refused
// course's line must read exactly as that platform's own stream prints it. Its C library
// may spell exponents or special values differently from std::to_chars; if it does, this
// check fails and the Windows build must print through the stream.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "steering/refusal_line.h"

namespace {

std::string byTheStream(float time) {
  std::ostringstream out;
  out << "DIE in T minus " << time << std::endl;
  return out.str();
}

std::string byTheLines(float time) {
  std::ostringstream out;
  steering::RefusalLines(out).print(time);
  return out.str();
}

int mismatches = 0;

void compare(float time) {
  const std::string expected = byTheStream(time), got = byTheLines(time);
  if (expected == got) return;
  if (++mismatches <= 10)
    std::printf("differs for %a: stream \"%s\", lines \"%s\"\n", double{time}, expected.c_str(), got.c_str());
}

}  // namespace

int main() {
  const float times[] = {58.6176f,
                         0.1f,
                         1.0f,
                         99998.99f,
                         5e-5f,
                         1.23456e-4f,
                         9.999995e-5f,
                         123456.7f,
                         1e6f,
                         0.0f,
                         -2.5f,
                         3.4e38f,
                         1e-5f,
                         2.0000005f,
                         999999.5f,
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  for (const float time : times) compare(time);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> exponent(-40, 39);
  std::uniform_int_distribution<std::uint32_t> bits;
  int rounds = 0;
  for (; rounds < 200000; ++rounds) {
    // Half spread evenly over the decades, half any bit pattern at all.
    float time = std::pow(10.0f, exponent(rng));
    const std::uint32_t pattern = bits(rng);
    if (rounds % 2 == 1) std::memcpy(&time, &pattern, sizeof time);
    compare(time);
  }
  std::printf("%s: %d of %d times printed differently\n", mismatches == 0 ? "ok" : "FAILED", mismatches,
              rounds + static_cast<int>(std::size(times)));
  return mismatches == 0 ? 0 : 1;
}
