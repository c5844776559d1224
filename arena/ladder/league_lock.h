// One `run` at a time on a league: two would draw the same seeds, share the same game
// folders and rate from each other's stale ratings. The lock is the system's (an flock on
// FILE.lock beside the league), so it goes with its holder however that ends: no stale lock
// to clear by hand after a kill.
#pragma once

#include <stdexcept>
#include <string>

namespace arena::ladder {

/// Another process plays the league now.
class LeagueBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LeagueLock {
 public:
  /// Takes the league's lock, and writes this process's id into its file; throws LeagueBusy
  /// naming the process that holds it, std::runtime_error when the file cannot be made.
  explicit LeagueLock(const std::string& league);
  ~LeagueLock();
  LeagueLock(const LeagueLock&) = delete;
  LeagueLock& operator=(const LeagueLock&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace arena::ladder
