// The line a refused course prints: "DIE in T minus <t>", flushed at once.
#pragma once

#include <iosfwd>

namespace steering {

/// Prints exactly what `console << "DIE in T minus " << time << std::endl` prints. A dense
/// tick refuses hundreds of thousands of courses, and formatting each time through the
/// stream's locale would cost more than the collision check behind it; on a stream in its
/// plain state the same characters come from std::to_chars instead.
class RefusalLines {
 public:
  explicit RefusalLines(std::ostream& console);
  void print(float time) const;

 private:
  std::ostream& console_;
  bool plainFloats_;  // the stream would print a float as "%g" does in the "C" locale
};

}  // namespace steering
