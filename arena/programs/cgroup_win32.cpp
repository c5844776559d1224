// Windows' control group is the job object: the memory and the processes of everything in
// it bounded together, and a port on which it says which bound a process ran into.
#include "arena/programs/cgroup.h"

#include <system_error>
#include <utility>

#include <windows.h>

namespace arena::programs {

std::optional<CgroupLayout> machineCgroups(std::string& /*why*/) {
  return CgroupLayout{true, "job objects", "job objects"};
}

std::optional<ProgramCgroup> ProgramCgroup::make(const CgroupLayout& /*layout*/, const std::string& /*name*/,
                                                 CgroupLimits limits, std::string& why) {
  // Unnamed: no other process can open it by name.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    why = "cannot make a job object: " + std::system_category().message(static_cast<int>(::GetLastError()));
    return std::nullopt;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds{};
  // Ended with its last handle: whatever the program left running goes with its game. A
  // crash ends the process at once instead of waiting on an error box nobody sees.
  bounds.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_JOB_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  bounds.BasicLimitInformation.ActiveProcessLimit = static_cast<DWORD>(limits.processes);
  bounds.JobMemoryLimit = static_cast<SIZE_T>(limits.memoryBytes);
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &bounds, sizeof bounds)) {
    why = "cannot bound a job object: " + std::system_category().message(static_cast<int>(::GetLastError()));
    ::CloseHandle(job);
    return std::nullopt;
  }
  ProgramCgroup group(true, {});
  group.join_ = {::HandleToLong(job)};
  // Without its port the bounds hold all the same; only which one was hit goes untold.
  HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT notices{job, port};
  if (port != nullptr &&
      ::SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &notices, sizeof notices)) {
    group.notices_ = ::HandleToLong(port);
  } else if (port != nullptr) {
    ::CloseHandle(port);
  }
  return group;
}

// A job object ends with the last handle to it, however its holder died: nothing is left to
// sweep.
GroupsSwept sweepGroupsOfTheGone(const CgroupLayout& /*layout*/, const std::string& /*proc*/) { return {}; }

GroupsSwept sweepMachineGroups() { return {}; }

std::vector<ProcessMark> groupMakersUnder(const std::vector<int>& /*parents*/, const std::string& /*proc*/) {
  return {};
}

ProgramCgroup::ProgramCgroup(ProgramCgroup&& other) noexcept
    : unified_(other.unified_),
      folders_(std::move(other.folders_)),
      join_(std::move(other.join_)),
      notices_(std::exchange(other.notices_, -1)),
      seen_(other.seen_) {
  other.join_.clear();
}

ProgramCgroup::~ProgramCgroup() {
  for (const int job : join_) ::CloseHandle(::LongToHandle(job));
  if (notices_ != -1) ::CloseHandle(::LongToHandle(notices_));
}

ProgramCgroup::Hits ProgramCgroup::hits() const {
  if (notices_ == -1) return seen_;
  DWORD message = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED detail = nullptr;
  while (::GetQueuedCompletionStatus(::LongToHandle(notices_), &message, &key, &detail, 0)) {
    if (message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT || message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT) {
      seen_.memory = true;
    } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_LIMIT) {
      seen_.processes = true;
    } else if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME || message == JOB_OBJECT_MSG_END_OF_JOB_TIME) {
      seen_.processorTime = true;
    }
  }
  return seen_;
}

}  // namespace arena::programs
