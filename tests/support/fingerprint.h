// A hash of values that a difference in the last bit of any changes, and that is the same
// on every processor: each value is taken as its bits, least significant byte first, so a
// big-endian machine (s390x) hashes the same bytes as a little-endian one for the same
// number and holds the same stored fingerprints.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace test_support {

/// The unsigned integer as wide as a number of that size (a long double has none: it is refused).
template <std::size_t Size>
using BitsOfSize = std::conditional_t<
    Size == 1, std::uint8_t,
    std::conditional_t<Size == 2, std::uint16_t, std::conditional_t<Size == 4, std::uint32_t, std::uint64_t>>>;

/// A number's bytes, least significant first, whatever the machine's order in memory.
template <typename T>
std::array<unsigned char, sizeof(T)> littleEndianBytes(T value) {
  static_assert(std::is_arithmetic_v<T>, "only numbers have one meaning on every processor");
  const auto bits = std::bit_cast<BitsOfSize<sizeof(T)>>(value);
  std::array<unsigned char, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  return bytes;
}

/// FNV-1a over the little-endian bytes of values.
class Fingerprint {
 public:
  template <typename T>
  void add(T value) {
    for (const unsigned char byte : littleEndianBytes(value)) hash_ = (hash_ ^ byte) * 1099511628211ull;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ull;
};

}  // namespace test_support
