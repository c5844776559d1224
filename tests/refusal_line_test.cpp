// A refused course's line must read exactly as the stream itself would print it, whatever
// the time and whatever state the console is in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>

#include "steering/refusal_line.h"

namespace {

using steering::RefusalLines;

// Prints the expected line on a fresh stream. copyfmt brings over flags, precision, width and
// locale but no text. A width is spent on the first insertion, so it pads "DIE in T minus " and
// not the number.
std::string byTheStream(const std::ostringstream& like, float time) {
  std::ostringstream out;
  out.copyfmt(like);
  out << "DIE in T minus " << time << std::endl;
  return out.str();
}

// Uses its own stream too, so a width spent by one printing can't change the other.
std::string byTheLines(const std::ostringstream& like, float time) {
  std::ostringstream out;
  out.copyfmt(like);
  RefusalLines(out).print(time);
  return out.str();
}

TEST(RefusalLines, ReadAsTheStreamPrintsThem) {
  // Several times sit where the notation changes. At the default six digits 999999.5 rounds up to
  // 1e+06, and 5e-5 prints as 5e-05.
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
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         0.30000001f,
                         2.0000005f,
                         999999.5f,
                         1e-5f};
  struct Console {
    const char* name;
    void (*shape)(std::ostringstream&);
  };
  // Each entry after the first changes formatting state that a shortcut could miss. The locale
  // entry prints numbers just as the classic one does, yet is a different locale; it owns the
  // numpunct and deletes it.
  const Console consoles[] = {
      {"plain", [](std::ostringstream&) {}},
      {"a locale of its own",
       [](std::ostringstream& s) { s.imbue(std::locale(std::locale::classic(), new std::numpunct<char>)); }},
      {"eight digits", [](std::ostringstream& s) { s.precision(8); }},
      {"fixed", [](std::ostringstream& s) { s.setf(std::ios_base::fixed, std::ios_base::floatfield); }},
      {"showpoint and showpos", [](std::ostringstream& s) { s.setf(std::ios_base::showpoint | std::ios_base::showpos); }},
      {"uppercase", [](std::ostringstream& s) { s.setf(std::ios_base::uppercase); }},
      {"a width", [](std::ostringstream& s) { s.width(30); }},
  };
  for (const Console& console : consoles) {
    // Only shaped, never written to, so a width set here is still in place for every time.
    std::ostringstream like;
    console.shape(like);
    for (const float time : times) {
      SCOPED_TRACE(std::string(console.name) + ", time " + std::to_string(time));
      EXPECT_EQ(byTheLines(like, time), byTheStream(like, time));
    }
  }
}

TEST(RefusalLines, RandomTimesReadAlike) {
  std::mt19937 rng(7);
  // Reaches past both ends of float: low exponents give subnormals, and those above about 38.5
  // overflow to infinity.
  std::uniform_real_distribution<float> exponent(-40, 39);
  std::uniform_int_distribution<std::uint32_t> bits;
  const std::ostringstream plain;
  for (int i = 0; i < 200000; ++i) {
    // Half spread evenly over the decades, half any bit pattern at all.
    float time = std::pow(10.0f, exponent(rng));
    const std::uint32_t pattern = bits(rng);
    // Odd rounds take the raw bits, which adds negative times and NaNs that the power of ten can't
    // give.
    if (i % 2 == 1) std::memcpy(&time, &pattern, sizeof time);
    ASSERT_EQ(byTheLines(plain, time), byTheStream(plain, time)) << "round " << i;
  }
}

}  // namespace
