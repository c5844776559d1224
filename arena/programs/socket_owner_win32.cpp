// Windows' table of TCP connections names the process of each end; the snapshot of processes
// gives each one's parent, and so the player program that started it.
#include "arena/programs/socket_owner.h"

#include <algorithm>
#include <map>

// In this order: each needs the ones before it.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <tlhelp32.h>

namespace arena::programs {
namespace {

// The process that holds the client end, 0 when none does (any more).
DWORD clientProcess(std::uint16_t clientPort, std::uint16_t serverPort) {
  std::vector<unsigned char> buffer(16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto size = static_cast<DWORD>(buffer.size());
    const DWORD got = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (got == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size + 4096);  // connections come and go between the two calls
      continue;
    }
    if (got != NO_ERROR) return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    const DWORD loopback = ::htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (row.dwLocalAddr == loopback && row.dwRemoteAddr == loopback &&
          ::ntohs(static_cast<u_short>(row.dwLocalPort)) == clientPort &&
          ::ntohs(static_cast<u_short>(row.dwRemotePort)) == serverPort) {
        return row.dwOwningPid;
      }
    }
    return 0;
  }
  return 0;
}

// When a process was made; zero when it cannot be looked at.
ULONGLONG createdAt(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL ok = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  ::CloseHandle(process);
  return ok ? (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime : 0;
}

}  // namespace

std::optional<std::size_t> connectionOwner(std::uint16_t clientPort, std::uint16_t serverPort,
                                           const std::vector<int>& programs) {
  DWORD pid = clientProcess(clientPort, serverPort);
  if (pid == 0) return std::nullopt;
  std::map<DWORD, DWORD> parents;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    parents[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  // A parent's number outlives it and may be given to a newer process: a true parent is
  // older than its child.
  ULONGLONG childBorn = createdAt(pid);
  for (int depth = 0; depth < 64 && pid != 0 && childBorn != 0; ++depth) {
    const auto found = std::find(programs.begin(), programs.end(), static_cast<int>(pid));
    if (found != programs.end()) return static_cast<std::size_t>(found - programs.begin());
    const auto parent = parents.find(pid);
    if (parent == parents.end()) return std::nullopt;
    const ULONGLONG parentBorn = createdAt(parent->second);
    if (parentBorn == 0 || parentBorn > childBorn) return std::nullopt;
    pid = parent->second;
    childBorn = parentBorn;
  }
  return std::nullopt;
}

}  // namespace arena::programs
