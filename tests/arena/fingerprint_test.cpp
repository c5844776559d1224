// The seeded games' fingerprints must be the same numbers on every processor: the hash takes
// each value's bytes least significant first. On a little-endian machine that is also the
// order in memory, so these tests tell the two apart only on a big-endian one; the cross
// check (scripts/cross_check.sh) runs them under qemu-s390x.
#include "tests/support/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using test_support::Fingerprint;
using test_support::littleEndianBytes;

template <typename T>
std::vector<unsigned char> bytesOf(T value) {
  const auto bytes = littleEndianBytes(value);
  return {bytes.begin(), bytes.end()};
}

TEST(Fingerprint, TakesEachNumberLeastSignificantByteFirst) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {"uint32 0x01020304", bytesOf(std::uint32_t{0x01020304}), {0x04, 0x03, 0x02, 0x01}},
      {"int -2", bytesOf(-2), {0xfe, 0xff, 0xff, 0xff}},
      {"float 1", bytesOf(1.0f), {0x00, 0x00, 0x80, 0x3f}},
      {"float -2.5", bytesOf(-2.5f), {0x00, 0x00, 0x20, 0xc0}},
      {"double -1", bytesOf(-1.0), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0xbf}},
      {"uint16 0x7261", bytesOf(std::uint16_t{0x7261}), {0x61, 0x72}},
      {"bool true", bytesOf(true), {0x01}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.what;
}

// The digest of the bytes "foobar", worked out apart from the code (FNV-1a's 64-bit step from
// the fingerprint's starting value, which the stored fingerprints were made with), given as a
// 32-bit number whose little-endian bytes spell "foob" and a 16-bit one for "ar": hashing
// bytes in memory order would hash "boofra" on a big-endian machine (0x9252a6562d85a89c).
TEST(Fingerprint, HashesTheLittleEndianBytes) {
  Fingerprint print;
  print.add(std::uint32_t{0x626f6f66});
  print.add(std::uint16_t{0x7261});
  EXPECT_EQ(print.value(), 0x88fad7c0a8ff07f2u);
}

}  // namespace
