// The numbers the arena writes to its clients and transcripts, spelled by std::to_chars
// rather than by the C library's printf: the bytes then come from the same code on every
// platform (libstdc++'s own), however the Windows runtime spells exponents, rounds ties or
// sizes a `long`.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>

namespace arena {

/// What printf's "%.9g" prints in the "C" locale: enough digits that a float reads back as
/// itself.
inline void appendNineDigits(std::string& text, double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 9).ptr;
  text.append(digits, end);
}

/// What printf's "%*.*f" prints in the "C" locale: `decimals` places, right-aligned to `width`.
inline void appendFixed(std::string& text, double value, int decimals, std::size_t width = 0) {
  char digits[400];  // the largest double has 309 digits before the point
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  const std::size_t length = error == std::errc() ? static_cast<std::size_t>(end - digits) : 0;
  if (length < width) text.append(width - length, ' ');
  text.append(digits, length);
}

template <typename Integer>
void appendInteger(std::string& text, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace arena
