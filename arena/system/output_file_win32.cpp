/*
 * The class runs here on the C runtime's integer descriptors, again with -1 for none. Paths go
 * through widePath on their way to the wide-character calls, and failures are read from errno.
 */
#include "arena/system/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <utility>
#include <windows.h>

namespace arena::system {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Paths are UTF-8 throughout the arena; Windows takes them as UTF-16.
std::wstring widePath(const std::string& path) {
  // Given no buffer, this call only counts the UTF-16 units needed, and the second fills that
  // many. As the length is passed, no terminator is counted.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::error_code& error) {
  // Binary: a text-mode file would write "\r\n" for every line's end.
  error = std::error_code{};
  if (::_wsopen_s(&handle_, widePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    // Keeps isOpen false and makes the destructor's close do nothing.
    handle_ = -1;
    error = lastError();
  }
}

std::error_code OutputFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // _write takes an unsigned count but returns an int, so parts stay within what an int holds:
    // 2,000,000,000 bytes are offered as 1,073,741,823 and, once those are written, 926,258,177.
    const std::size_t part = std::min<std::size_t>(bytes.size() - done, INT_MAX / 2);
    const int n = ::_write(handle_, bytes.data() + done, static_cast<unsigned>(part));
    if (n < 0) return lastError();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void OutputFile::truncate(std::uint64_t size) { (void)::_chsize_s(handle_, static_cast<long long>(size)); }

std::error_code OutputFile::close() {
  if (handle_ < 0) return {};
  if (::_close(std::exchange(handle_, -1)) != 0) return lastError();
  return {};
}

std::string folderProblem(const std::string& folder) {
  const std::string probe = folder + "/.arena-probe-" + std::to_string(::_getpid());
  std::error_code error;
  OutputFile file(probe, error);
  if (error) return error.message();
  (void)file.close();
  // The file has to be closed by now: Windows refuses to delete one the C runtime still holds
  // open.
  if (::_wunlink(widePath(probe).c_str()) != 0) return lastError().message();
  return "";
}

}  // namespace arena::system
