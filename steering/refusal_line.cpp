#include "steering/refusal_line.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <locale>
#include <ostream>
#include <string>

namespace steering {

namespace {

constexpr char kPrefix[] = "DIE in T minus ";

// The default precision and none of the flags that change a float's digits or spelling.
bool printsPlainFloats(const std::ostream& console) {
  constexpr auto kShaping =
      std::ios_base::floatfield | std::ios_base::showpoint | std::ios_base::showpos | std::ios_base::uppercase;
  return (console.flags() & kShaping) == 0 && console.precision() == 6 && console.getloc() == std::locale::classic();
}

}  // namespace

RefusalLines::RefusalLines(std::ostream& console) : console_(console), plainFloats_(printsPlainFloats(console)) {}

void RefusalLines::print(float time) const {
  // A width pads the first thing printed after it, here the words before the time. Only
  // finite times take the fast path: C libraries spell a NaN's sign in their own ways, and
  // a contact time is never one anyway.
  if (!plainFloats_ || console_.width() != 0 || !std::isfinite(time)) {
    console_ << kPrefix << time << std::endl;
    return;
  }
  // `<< float` prints the value as a double with "%g": six significant digits.
  char line[64];
  std::char_traits<char>::copy(line, kPrefix, sizeof kPrefix - 1);
  char* end =
      std::to_chars(line + sizeof kPrefix - 1, line + sizeof line - 1, double{time}, std::chars_format::general, 6).ptr;
  *end++ = '\n';
  console_.write(line, end - line);
  console_.flush();  // as std::endl does
}

}  // namespace steering
