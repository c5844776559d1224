#include "arena/programs/isolation.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace arena::programs {
namespace {

[[noreturn]] void fail(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

struct HostStart {
  const char* path;
  char* const* argv;
  int output;
};

// In the new process, before it is the host: only calls that are safe after a clone.
int hostMain(void* arg) {
  const auto* start = static_cast<const HostStart*>(arg);
  // A tournament ended by Ctrl-C or a kill takes its games with it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(127);
  if (::dup2(start->output, STDOUT_FILENO) < 0) ::_exit(127);
  ::execv(start->path, start->argv);
  ::_exit(127);
}

std::string signalName(int sig) {
  const char* name = ::strsignal(sig);
  return std::to_string(sig) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + signalName(WTERMSIG(status));
  return "stopped";
}

}  // namespace

Launched launchHost(const std::string& path, const std::vector<std::string>& args, bool isolated) {
  std::array<int, 2> pipeEnds{};
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) fail("cannot make a pipe for a game");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  HostStart start{path.c_str(), argv.data(), pipeEnds[1]};
  // clone() wants a stack for the new process until it calls execv.
  constexpr std::size_t kStack = 64 * 1024;
  const std::unique_ptr<char[]> stack(new char[kStack]);
  const int flags = SIGCHLD | (isolated ? CLONE_NEWNET | CLONE_NEWPID : 0);
  const int pid = ::clone(hostMain, stack.get() + kStack, flags, &start);
  const int error = errno;
  ::close(pipeEnds[1]);
  if (pid < 0) {
    ::close(pipeEnds[0]);
    fail("cannot start a game's host", error);
  }
  return {pid, pipeEnds[0]};
}

Isolation probeIsolation() {
  try {
    const Launched probe = launchHost("/bin/true", {"true"}, true);
    ::close(probe.output);
    int status = 0;
    while (::waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
    return {false, "a process in namespaces of its own could not run (" + describe(status) + ")"};
  } catch (const std::system_error& error) {
    return {false, std::string("new network and process namespaces are refused: ") + error.code().message() +
                       (error.code().value() == EPERM ? " (they need root, or CAP_SYS_ADMIN)" : "")};
  }
}

void bringLoopbackUp() {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) fail("cannot open a socket to bring the loopback up");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Up already where the game shares this machine's network, and left alone there.
  bool ok = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  if (ok && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags |= IFF_UP;
    ok = ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = errno;
  ::close(sock);
  if (!ok) fail("cannot bring the loopback up", error);
}

int startProgram(const std::string& command, const std::string& logPath) {
  // Everything the new process needs is made before the fork: after it, only system calls.
  const std::string script = "exec " + command;
  const char* const argv[] = {"sh", "-c", script.c_str(), nullptr};
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int log = logPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                  : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (devNull < 0 || log < 0) {
    const int error = errno;
    if (devNull >= 0) ::close(devNull);
    if (log >= 0) ::close(log);
    fail("cannot open the output of the player program '" + command + "'", error);
  }
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own group, so that whatever it starts is ended with it; and ended if its host is
    // (also if the host went before the wish was made).
    const bool ready = ::setpgid(0, 0) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == host &&
                       ::dup2(devNull, STDIN_FILENO) >= 0 && ::dup2(log, STDOUT_FILENO) >= 0 &&
                       ::dup2(log, STDERR_FILENO) >= 0;
    if (ready) ::execve("/bin/sh", const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  const int error = errno;
  if (pid > 0) ::setpgid(pid, pid);  // the group exists before anyone may signal it
  ::close(devNull);
  ::close(log);
  if (pid < 0) fail("cannot start the player program '" + command + "'", error);
  return pid;
}

Ended programEnded(int pid) {
  int status = 0;
  const int got = ::waitpid(pid, &status, WNOHANG);
  if (got == pid) return {true, describe(status)};
  if (got < 0 && errno == ECHILD) return {true, "ended"};
  return {};
}

void endProgram(int pid, bool collected) {
  ::kill(-pid, SIGKILL);  // the group outlives its leader while anything in it runs
  if (collected) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void killHost(int pid) {
  ::kill(pid, SIGKILL);
  reapHost(pid);
}

std::string reapHost(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "lost";
  }
  return describe(status);
}

std::string selfPath() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) fail("cannot find this program's own file");
  return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace arena::programs
