#include "arena/system/output_file.h"

#include <utility>

namespace arena::system {

// What every system's file does alike; opening, writing and closing are each system's own.
OutputFile::~OutputFile() { (void)close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace arena::system
