// A file the arena writes as it goes (a replay, a transcript): each write goes straight to
// the system, so that a crash or a kill leaves every line before it on disk, and a failed
// write can cut the file back to its last whole line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace arena::system {

class OutputFile {
 public:
  OutputFile() = default;
  /// Creates `path` (emptied if it exists), bytes as they are given: no newline is ever
  /// translated, so that a file is the same on every system. `error` tells why not.
  OutputFile(const std::string& path, std::error_code& error);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return handle_ >= 0; }
  /// Writes every byte, or says why it could not (a full disk, a file-size limit).
  std::error_code write(std::string_view bytes);
  /// Cuts the file back to its first `size` bytes; devices and pipes cannot be cut, and
  /// are left as they are.
  void truncate(std::uint64_t size);
  /// Closes it; what the system said, if the close failed (the last data may be lost).
  std::error_code close();

 private:
  int handle_ = -1;
};

/// Whether a file can be made in `folder` (tried with a file of this process's own, then
/// removed); empty when it can, else why not.
std::string folderProblem(const std::string& folder);

/// Makes `folder`, and the folders above it, where they are missing; empty when it is a
/// folder now, else why not.
std::string makeFolder(const std::string& folder);

}  // namespace arena::system
