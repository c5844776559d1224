/*
 * Each OutputFile owns one POSIX descriptor, with -1 for none: the constructor opens it, write and
 * truncate use it, and close gives it up. Failures are read from errno straight after the call,
 * before another call can overwrite it. folderProblem puts a throwaway file through the same
 * constructor and close.
 */
#include "arena/system/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace arena::system {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

OutputFile::OutputFile(const std::string& path, std::error_code& error)
    : handle_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  error = handle_ < 0 ? lastError() : std::error_code{};
}

std::error_code OutputFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The system may take fewer bytes than offered: if it takes 300 of 1000, the next turn offers
    // the 700 left.
    const ssize_t n = ::write(handle_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void OutputFile::truncate(std::uint64_t size) {
  const int cut = ::ftruncate(handle_, static_cast<off_t>(size));
  (void)cut;
}

std::error_code OutputFile::close() {
  if (handle_ < 0) return {};
  // Cleared first, so that a second close, such as the destructor's, returns early instead of
  // closing a number since reused.
  const int handle = std::exchange(handle_, -1);
  // After EINTR the descriptor is gone all the same (Linux): nothing to try again.
  if (::close(handle) != 0 && errno != EINTR) return lastError();
  return {};
}

std::string folderProblem(const std::string& folder) {
  const std::string probe = folder + "/.arena-probe-" + std::to_string(::getpid());
  std::error_code error;
  OutputFile file(probe, error);
  if (error) return error.message();
  (void)file.close();
  if (::unlink(probe.c_str()) != 0) return lastError().message();
  return "";
}

}  // namespace arena::system
