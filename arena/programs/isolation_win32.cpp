#include "arena/programs/isolation.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "arena/programs/windows_shared.h"

namespace arena::programs {
namespace {

[[noreturn]] void fail(const std::string& what, DWORD error = ::GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

// A handle closed when it goes out of scope, unless released.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != nullptr) ::CloseHandle(h_);
  }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }

 private:
  HANDLE h_;
};

// Every process this one started and has not collected yet, by its id: Windows ends a
// process's life with its last handle, not with a wait, so the handle is kept until then.
struct Child {
  HANDLE process = nullptr;
  HANDLE ownJob = nullptr;   ///< a job made for it alone, or none
  std::vector<HANDLE> jobs;  ///< every job it runs in (its control groups)
};
std::mutex childrenLock;
std::map<int, Child> children;

void keep(int pid, Child child) {
  const std::lock_guard<std::mutex> lock(childrenLock);
  children[pid] = std::move(child);
}

// The child's handles, or none when it is not (or no longer) this process's.
std::optional<Child> childOf(int pid) {
  const std::lock_guard<std::mutex> lock(childrenLock);
  const auto found = children.find(pid);
  if (found == children.end()) return std::nullopt;
  return found->second;
}

void forget(int pid) {
  const std::lock_guard<std::mutex> lock(childrenLock);
  const auto found = children.find(pid);
  if (found == children.end()) return;
  ::CloseHandle(found->second.process);
  if (found->second.ownJob != nullptr) ::CloseHandle(found->second.ownJob);
  children.erase(found);
}

// One argument as the C runtime's command-line parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

std::string describe(DWORD code) {
  // Exception codes: the process crashed.
  if (code >= 0xC0000000UL) {
    const char* what = code == 0xC0000005UL   ? " (access violation)"
                       : code == 0xC00000FDUL ? " (stack overflow)"
                       : code == 0xC0000409UL ? " (stack buffer overrun)"
                       : code == 0xC0000017UL ? " (out of memory)"
                                              : "";
    char text[64];
    std::snprintf(text, sizeof text, "crashed with exception 0x%08lX%s", static_cast<unsigned long>(code), what);
    return text;
  }
  return "exited with status " + std::to_string(code);
}

Handle openInheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A job that ends every process in it once this process is gone (its last handle closed).
HANDLE jobEndedWithUs() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Starts `commandLine` suspended, with only the given handles inherited (its standard
// ones), in every job of `jobs`, then lets it run. The process handle; throws.
HANDLE startSuspended(const std::wstring& application, std::wstring commandLine, HANDLE in, HANDLE out, HANDLE err,
                      const std::vector<HANDLE>& jobs, const std::string& what, HANDLE token = nullptr) {
  std::vector<HANDLE> inherited;
  for (const HANDLE h : {in, out, err}) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) fail("cannot start " + what);
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = in;
  start.StartupInfo.hStdOutput = out;
  start.StartupInfo.hStdError = err;
  start.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION started{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const wchar_t* file = application.empty() ? nullptr : application.c_str();
  const BOOL ok = token != nullptr ? ::CreateProcessAsUserW(token, file, commandLine.data(), nullptr, nullptr, TRUE,
                                                            flags, nullptr, nullptr, &start.StartupInfo, &started)
                                   : ::CreateProcessW(file, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                                      nullptr, &start.StartupInfo, &started);
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!ok) fail("cannot start " + what, error);
  Handle thread(started.hThread);
  for (const HANDLE job : jobs) {
    if (!::AssignProcessToJobObject(job, started.hProcess)) {
      const DWORD refused = ::GetLastError();
      ::TerminateProcess(started.hProcess, 1);
      ::CloseHandle(started.hProcess);
      fail("cannot bound " + what, refused);
    }
  }
  ::ResumeThread(thread.get());
  return started.hProcess;
}

// The limits of `job` that the program's own bounds add: the processor time of each of its
// processes, and memory per process where no group bounds it.
void addProcessBounds(HANDLE job, const ProgramStart& start) {
  if (!start.limits) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) return;
  if (start.limits->cpuSeconds > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
    limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        static_cast<LONGLONG>(start.limits->cpuSeconds) * 10'000'000;  // in 100 ns
  }
  if (start.memoryPerProcess) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(start.limits->memoryBytes);
  }
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// This user's token without its privileges and at low integrity: Windows refuses a process
// at low integrity every write to what this user's programs made (the tournament's files
// among them), and a program needs no privilege to play.
HANDLE restrictedToken() {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own)) {
    return nullptr;
  }
  HANDLE restricted = nullptr;
  const BOOL made = ::CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted);
  ::CloseHandle(own);
  if (!made) return nullptr;
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID low = nullptr;
  if (!::AllocateAndInitializeSid(&authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low)) {
    ::CloseHandle(restricted);
    return nullptr;
  }
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = low;
  const BOOL lowered =
      ::SetTokenInformation(restricted, TokenIntegrityLevel, &label, sizeof label + ::GetLengthSid(low));
  ::FreeSid(low);
  if (!lowered) {
    ::CloseHandle(restricted);
    return nullptr;
  }
  return restricted;
}

// One kind of a token's information, in a buffer of its size; empty when it cannot be read.
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> information(size);
  if (size == 0 || !::GetTokenInformation(token, kind, information.data(), size, &size)) return {};
  return information;
}

std::wstring commandShell() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : L"cmd.exe";
}

}  // namespace

Launched launchHost(const std::string& path, const std::vector<std::string>& args, bool isolated) {
  if (isolated) fail("Windows gives a game no namespaces of its own", ERROR_NOT_SUPPORTED);
  // Every host ends with this process, as the kernel sees to on Linux.
  static const HANDLE hosts = jobEndedWithUs();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) fail("cannot make a pipe for a game");
  Handle reading(readEnd), writing(writeEnd);
  ::SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nothing = openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // The host's complaints go where this process's go.
  HANDLE errors = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &errors, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  Handle errorsCopy(errors);
  std::wstring commandLine = quoted(toWide(path));
  for (std::size_t i = 1; i < args.size(); ++i) commandLine += L" " + quoted(toWide(args[i]));
  std::vector<HANDLE> jobs;
  if (hosts != nullptr) jobs.push_back(hosts);
  const HANDLE process =
      startSuspended(toWide(path), commandLine, nothing.get(), writing.get(), errorsCopy.get(), jobs, "a game's host");
  const int pid = static_cast<int>(::GetProcessId(process));
  keep(pid, {process, nullptr, {}});
  const int output = ::_open_osfhandle(reinterpret_cast<intptr_t>(reading.release()), _O_RDONLY | _O_BINARY);
  if (output < 0) fail("cannot read a game's host", ERROR_INVALID_HANDLE);
  return {pid, output};
}

Isolation probeIsolation() { return {false, "Windows gives a game no network of its own"}; }

void mountOwnProc() { fail("a game's own /proc is Linux's", ERROR_NOT_SUPPORTED); }

// Windows' loopback is always up.
void bringLoopbackUp() {}

StartedProgram startProgram(const ProgramStart& start) {
  const std::string what = "the player program '" + start.command + "'";
  // What only Linux gives a program is never asked for here: the tournament found it missing.
  if (start.ownNetwork || !start.sandbox.empty() || start.user || !start.environment.empty()) {
    fail("cannot start " + what + " as asked on Windows", ERROR_NOT_SUPPORTED);
  }
  Handle nothing = openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  Handle log = start.logPath.empty() ? openInheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING)
                                     : openInheritable(toWide(start.logPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  if (!nothing || !log) fail("cannot open the output of " + what);
  // The jobs of its groups bound it and whatever it starts; without one, a job of its own
  // still ends all of that with it.
  Child child;
  for (const int group : start.joinGroups) child.jobs.push_back(::LongToHandle(group));
  if (child.jobs.empty()) {
    child.ownJob = jobEndedWithUs();
    if (child.ownJob == nullptr) fail("cannot make a job for " + what);
    child.jobs.push_back(child.ownJob);
  }
  addProcessBounds(child.jobs.front(), start);
  Handle token(restrictedToken());
  const std::wstring shell = commandShell();
  // "/s /c" runs the rest as it stands, as /bin/sh -c does on Linux.
  const std::wstring commandLine = quoted(shell) + L" /d /s /c \"" + toWide(start.command) + L"\"";
  try {
    child.process =
        startSuspended(shell, commandLine, nothing.get(), log.get(), log.get(), child.jobs, what, token.get());
  } catch (...) {
    if (child.ownJob != nullptr) ::CloseHandle(child.ownJob);
    throw;
  }
  const int pid = static_cast<int>(::GetProcessId(child.process));
  keep(pid, std::move(child));
  return {pid, -1, -1};
}

bool programsLoseTheirRights() {
  const Handle token(restrictedToken());
  return static_cast<bool>(token);
}

std::optional<ProgramRights> programRights(int pid, std::string& why) {
  const std::optional<Child> child = childOf(pid);
  if (!child) {
    why = "the program is not this process's";
    return std::nullopt;
  }
  // The token lives as long as the process's handle, also once the process has ended.
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(child->process, TOKEN_QUERY, &opened)) {
    why = "cannot read its token: " + std::system_category().message(static_cast<int>(::GetLastError()));
    return std::nullopt;
  }
  const Handle token(opened);
  const std::vector<unsigned char> privileges = tokenInformation(token.get(), TokenPrivileges);
  const std::vector<unsigned char> label = tokenInformation(token.get(), TokenIntegrityLevel);
  LUID traverse{};
  if (privileges.empty() || label.empty() || !::LookupPrivilegeValueW(nullptr, L"SeChangeNotifyPrivilege", &traverse)) {
    why = "cannot read its token's privileges and integrity";
    return std::nullopt;
  }
  ProgramRights rights;
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(privileges.data());
  // Every token keeps the right to pass through folders it may not list; no other is left
  // to a program.
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    const LUID& privilege = held->Privileges[i].Luid;
    if (privilege.LowPart != traverse.LowPart || privilege.HighPart != traverse.HighPart) ++rights.privileges;
  }
  const PSID level = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
  rights.integrity = *::GetSidSubAuthority(level, *::GetSidSubAuthorityCount(level) - 1U);
  return rights;
}

bool programRunning(int& started) {
  // CreateProcess returns once the program's process is made.
  return started < 0;
}

// Windows does not tell how long tasks waited for a processor (Linux's pressure
// information does).
std::chrono::nanoseconds timeProcessorsWereShort() { return {}; }

Ended programEnded(int pid, bool /*sandboxed*/) {
  const std::optional<Child> child = childOf(pid);
  if (!child) return {true, "ended"};
  if (::WaitForSingleObject(child->process, 0) != WAIT_OBJECT_0) return {};
  DWORD code = 0;
  ::GetExitCodeProcess(child->process, &code);
  return {true, describe(code)};
}

void endProgram(int pid, bool /*collected*/) {
  const std::optional<Child> child = childOf(pid);
  if (!child) return;
  // The job holds whatever the program started, also after the program itself is gone.
  for (const HANDLE job : child->jobs) ::TerminateJobObject(job, 1);
  ::TerminateProcess(child->process, 1);
  ::WaitForSingleObject(child->process, 5000);
  forget(pid);
}

void killHost(int pid) {
  if (const std::optional<Child> child = childOf(pid)) ::TerminateProcess(child->process, 1);
  reapHost(pid);
}

std::string reapHost(int pid) {
  const std::optional<Child> child = childOf(pid);
  if (!child) return "lost";
  ::WaitForSingleObject(child->process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(child->process, &code);
  forget(pid);
  return describe(code);
}

std::string selfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) fail("cannot find this program's own file");
    if (length < path.size()) return toUtf8(path.substr(0, length));
    path.resize(path.size() * 2);
  }
}

std::vector<int> readyOutputs(const std::vector<int>& outputs, std::chrono::milliseconds timeout) {
  // Pipes cannot be waited on together: each is looked at, every few milliseconds.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<int> ready;
    for (const int output : outputs) {
      DWORD waiting = 0;
      const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(output));
      if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) ready.push_back(output);
    }
    if (!ready.empty() || std::chrono::steady_clock::now() >= until) return ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::size_t readOutput(int output, char* buffer, std::size_t size) {
  const int got = ::_read(output, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void closeDescriptor(int descriptor) { ::_close(descriptor); }

std::wstring toWide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string toUtf8(const std::wstring& text) {
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace arena::programs
