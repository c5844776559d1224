#include "arena/programs/process_mark.h"

#include <windows.h>

namespace arena::programs {

ProcessMark thisProcessMark() {
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  return {static_cast<long>(::GetCurrentProcessId()),
          (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

// Nothing a Windows arena leaves is swept by its mark: a job object ends with the last handle
// to it, however its holder died, and the league (which keeps folders of games) is Linux's.
bool processGone(const ProcessMark& /*mark*/, const std::string& /*proc*/) { return false; }

std::optional<long> parentOf(const ProcessMark& /*mark*/, const std::string& /*proc*/) { return std::nullopt; }

void awaitGone(const std::vector<ProcessMark>& /*marks*/, std::chrono::milliseconds /*most*/,
               const std::string& /*proc*/) {}

}  // namespace arena::programs
