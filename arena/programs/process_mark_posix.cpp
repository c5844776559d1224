#include "arena/programs/process_mark.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace arena::programs {
namespace {

enum class StatRead { Read, Absent, Unreadable };

// A number field of a /proc/PID/stat, counted from 1 as proc(5) does: those after the
// command's name, which is in parentheses and may hold spaces and parentheses of its own.
std::optional<std::uint64_t> statField(const std::string& stat, int number) {
  const auto name = stat.rfind(')');
  if (name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  for (int i = 2; i < number && fields >> field; ++i) {
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (!fields || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

constexpr int kParentField = 4;
constexpr int kStartField = 22;  // in clock ticks since the machine booted

std::optional<std::uint64_t> startOf(const std::string& stat) { return statField(stat, kStartField); }

// Whether the process has ended, and waits only to be collected (a zombie): it runs nothing
// more, and its number is not handed on before it is collected.
bool waitsToBeCollected(const std::string& stat) {
  const auto name = stat.rfind(')');
  const auto state = name == std::string::npos ? std::string::npos : stat.find_first_not_of(' ', name + 1);
  return state != std::string::npos && (stat[state] == 'Z' || stat[state] == 'X');
}

StatRead readStat(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? StatRead::Absent : StatRead::Unreadable;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A process that ended between the open and the read is gone all the same.
  if (got < 0) return errno == ESRCH ? StatRead::Absent : StatRead::Unreadable;
  text.assign(buffer, static_cast<std::size_t>(got));
  return StatRead::Read;
}

// When the process of `pid` in `proc` started; nothing when none has that number, or when
// its start cannot be read (`known` false then). `ended`: it has, and waits to be collected.
std::optional<std::uint64_t> startedIn(const std::string& proc, long pid, bool& known, bool& ended) {
  std::string stat;
  const StatRead read = readStat(proc + "/" + std::to_string(pid) + "/stat", stat);
  known = read == StatRead::Absent;
  ended = false;
  if (read != StatRead::Read) return std::nullopt;
  const auto started = startOf(stat);
  known = started.has_value();
  ended = waitsToBeCollected(stat);
  return started;
}

}  // namespace

ProcessMark thisProcessMark() {
  // "NSpid:\t4242\t1": the outermost namespace's number first. Read once, while /proc is
  // still the machine's.
  static const ProcessMark mark = [] {
    ProcessMark self{0, 0};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("NSpid:", 0) == 0) self.pid = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    if (self.pid <= 0) self.pid = static_cast<long>(::getpid());
    std::string stat;
    if (readStat("/proc/self/stat", stat) == StatRead::Read) self.started = startOf(stat).value_or(0);
    return self;
  }();
  return mark;
}

std::optional<long> parentOf(const ProcessMark& mark, const std::string& proc) {
  std::string stat;
  if (readStat(proc + "/" + std::to_string(mark.pid) + "/stat", stat) != StatRead::Read ||
      startOf(stat) != mark.started) {
    return std::nullopt;
  }
  const auto parent = statField(stat, kParentField);
  return parent ? std::optional<long>(static_cast<long>(*parent)) : std::nullopt;
}

void awaitGone(const std::vector<ProcessMark>& marks, std::chrono::milliseconds most, const std::string& proc) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (const ProcessMark& mark : marks) {
    while (!processGone(mark, proc) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool processGone(const ProcessMark& mark, const std::string& proc) {
  // A /proc that does not show this process as its mark says (another namespace's, or none)
  // cannot tell of any other either.
  bool known = false, ended = false;
  const ProcessMark self = thisProcessMark();
  if (startedIn(proc, self.pid, known, ended) != self.started) return false;
  const std::optional<std::uint64_t> started = startedIn(proc, mark.pid, known, ended);
  return known && (started != mark.started || ended);
}

}  // namespace arena::programs
