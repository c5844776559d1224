#include "arena/system/output_file.h"

#include <filesystem>
#include <system_error>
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

std::string makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error.message();
  if (!std::filesystem::is_directory(folder, error)) return "a file of that name is in the way";
  return "";
}

}  // namespace arena::system
