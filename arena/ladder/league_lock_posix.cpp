#include "arena/ladder/league_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace arena::ladder {
namespace {

// The holder's process id as it wrote it, digits only ("" if it had no time to).
std::string holderOf(int descriptor) {
  char text[32] = {};
  const ssize_t got = pread(descriptor, text, sizeof text - 1, 0);
  std::string digits;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  return digits;
}

}  // namespace

LeagueLock::LeagueLock(const std::string& league) {
  const std::string path = league + ".lock";
  // Not inherited: a game's arena started by this run must not hold the lock after it.
  descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor_ < 0) throw std::runtime_error("cannot make the league's lock " + path + ": " + std::strerror(errno));
  if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string holder = holderOf(descriptor_);
    close(descriptor_);
    if (error != EWOULDBLOCK) {
      throw std::runtime_error("cannot lock the league's lock " + path + ": " + std::strerror(error));
    }
    throw LeagueBusy(league + " is being played by " + (holder.empty() ? "another process" : "process " + holder) +
                     " (arena ladder run): one run at a time plays a league");
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // The id only helps whoever is refused to find the holder: the lock holds without it, and
  // a full disk leaves the file empty (the refusal then says "another process").
  const bool told = ftruncate(descriptor_, 0) == 0 &&
                    pwrite(descriptor_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  static_cast<void>(told);
}

LeagueLock::~LeagueLock() { close(descriptor_); }

}  // namespace arena::ladder
