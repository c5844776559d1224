#include "arena/programs/isolation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
  int outputRead;  ///< the arena's end of the output, which the new process holds a copy of
};

// Whether a pipe's write end has lost every reader (POLLERR). Only system calls.
bool readerGone(int writeEnd) {
  pollfd p{writeEnd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// In the new process, before it is the host: only calls that are safe after a clone.
int hostMain(void* arg) {
  const auto* start = static_cast<const HostStart*>(arg);
  // A tournament ended by Ctrl-C or a kill takes its games with it; and one killed before the
  // wish was made has closed its end of the output (in a namespace of its own the new
  // process cannot ask for its parent: getppid() is 0 there).
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(127);
  ::close(start->outputRead);
  if (readerGone(start->output)) ::_exit(127);
  if (::dup2(start->output, STDOUT_FILENO) < 0) ::_exit(127);
  ::execv(start->path, start->argv);
  ::_exit(127);
}

// A descriptor closed when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The loopback of this process's network up; the errno of the failure, or 0. Only system
// calls: it also runs in a new process between fork and exec.
int loopbackUp() {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return errno;
  ifreq request{};
  std::memcpy(request.ifr_name, "lo", 3);
  // Up already where the game shares this machine's network, and left alone there.
  bool ok = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  if (ok && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags |= IFF_UP;
    ok = ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = ok ? 0 : errno;
  ::close(sock);
  return error;
}

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One byte carrying one descriptor across a Unix socket: the message, its buffers with it.
struct DescriptorMessage {
  char byte = 'L';
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};

  DescriptorMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// In the program's new process, in its own network: listens there and hands the socket to
// the host through `channel`. Only system calls.
bool handOverListener(const sockaddr_in& address, int channel) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  const int yes = 1;
  bool ok = ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, SOMAXCONN) == 0;
  if (ok) {
    DescriptorMessage m;
    cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    ok = ::sendmsg(channel, &m.message, MSG_NOSIGNAL) == 1;
  }
  ::close(listener);  // the program itself never holds the game's socket
  return ok;
}

// The listener a program's new process handed over, or -1 when it could not make one.
int receiveListener(int channel) {
  DescriptorMessage m;
  ssize_t got = 0;
  while ((got = ::recvmsg(channel, &m.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  const cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&m.message) : nullptr;
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int listener = -1;
  std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
  return listener;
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

// The bounds of each of the program's processes. Only system calls.
bool setBounds(const ProgramStart& start) {
  const SandboxLimits& l = *start.limits;
  const auto bound = [](int resource, std::uint64_t soft, std::uint64_t hard) {
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
  };
  const auto cpu = static_cast<std::uint64_t>(l.cpuSeconds);
  // A second of grace after SIGXCPU, which says why, before the kernel kills outright.
  bool ok = bound(RLIMIT_CPU, cpu, cpu + 1) && bound(RLIMIT_FSIZE, l.outputBytes, l.outputBytes) &&
            bound(RLIMIT_NOFILE, static_cast<std::uint64_t>(l.openFiles), static_cast<std::uint64_t>(l.openFiles)) &&
            bound(RLIMIT_CORE, 0, 0);
  if (ok && start.memoryPerProcess) ok = bound(RLIMIT_AS, l.memoryBytes, l.memoryBytes);
  const auto processes = static_cast<std::uint64_t>(l.processes);
  if (ok && start.processesPerUser) ok = bound(RLIMIT_NPROC, processes, processes);
  return ok;
}

// The program's process, between fork and exec, becomes what it runs as: in its control
// groups, bounded, a user of its own, unable to gain privileges, and holding no descriptor
// of the arena's but its standard ones. Only system calls.
bool becomeProgram(const ProgramStart& start, pid_t host) {
  for (const int group : start.joinGroups) {
    if (::write(group, "0", 1) != 1) return false;
  }
  if (start.limits && !setBounds(start)) return false;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (start.user) {
    const unsigned id = *start.user;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) return false;
  }
  // A change of user clears the wish to die with the host: made again, after it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host) return false;
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

}  // namespace

Launched launchHost(const std::string& path, const std::vector<std::string>& args, bool isolated) {
  std::array<int, 2> pipeEnds{};
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) fail("cannot make a pipe for a game");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  HostStart start{path.c_str(), argv.data(), pipeEnds[1], pipeEnds[0]};
  // clone() wants a stack for the new process until it calls execv.
  constexpr std::size_t kStack = std::size_t{64} * 1024;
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
    int status = 0;
    while (::waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(probe.output);  // only now: a host whose output has no reader takes it for the arena's end
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
    return {false, "a process in namespaces of its own could not run (" + describe(status) + ")"};
  } catch (const std::system_error& error) {
    return {false, std::string("new network and process namespaces are refused: ") + error.code().message() +
                       (error.code().value() == EPERM ? " (they need root, or CAP_SYS_ADMIN)" : "")};
  }
}

void mountOwnProc() {
  machinePid();
  if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace for a game");
  // Nothing mounted here may show outside, nor be pushed in from outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the game's mounts private");
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    fail("cannot mount the game's /proc");
  }
}

void bringLoopbackUp() {
  if (const int error = loopbackUp(); error != 0) fail("cannot bring the loopback up", error);
}

StartedProgram startProgram(const ProgramStart& start) {
  // Everything the new process needs is made before the fork: after it, only system calls.
  const std::string script = "exec " + start.command;
  std::vector<const char*> argv;
  if (start.sandbox.empty()) argv = {"/bin/sh", "-c", script.c_str()};
  for (const std::string& arg : start.sandbox) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // This process's environment, with the program's own variables in place of any of the same name.
  std::vector<std::string> variables;
  for (const auto& [name, value] : start.environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view variable(*v);
    const auto replaced = [&variable](const auto& given) { return variable.rfind(given.first + "=", 0) == 0; };
    if (std::none_of(start.environment.begin(), start.environment.end(), replaced)) envp.push_back(*v);
  }
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const sockaddr_in address = loopbackAddress(start.port);
  Descriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Descriptor log(start.logPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                       : ::open(start.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!devNull || !log) fail("cannot open the output of the player program '" + start.command + "'");
  std::array<int, 2> started{-1, -1}, handover{-1, -1};
  if (::pipe2(started.data(), O_CLOEXEC) != 0) fail("cannot make a pipe for a player program");
  Descriptor startedRead(started[0]), startedWrite(started[1]);
  if (start.ownNetwork && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, handover.data()) != 0) {
    fail("cannot make a socket pair for a player program");
  }
  Descriptor ours(handover[0]), theirs(handover[1]);
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own group, so that whatever it starts is ended with it; and ended if its host is
    // (also if the host went before the wish was made).
    bool ready = ::setpgid(0, 0) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == host;
    if (ready && start.ownNetwork)
      ready = ::unshare(CLONE_NEWNET) == 0 && loopbackUp() == 0 && handOverListener(address, theirs.get());
    ready = ready && ::dup2(devNull.get(), STDIN_FILENO) >= 0 && ::dup2(log.get(), STDOUT_FILENO) >= 0 &&
            ::dup2(log.get(), STDERR_FILENO) >= 0 && becomeProgram(start, host);
    if (ready) ::execve(argv[0], const_cast<char* const*>(argv.data()), envp.data());
    ::_exit(127);
  }
  const int error = errno;
  if (pid < 0) fail("cannot start the player program '" + start.command + "'", error);
  ::setpgid(pid, pid);  // the group exists before anyone may signal it
  theirs.reset();
  startedWrite.reset();
  StartedProgram program{pid, -1, startedRead.release()};
  if (start.ownNetwork) program.listener = receiveListener(ours.get());  // -1 when the program could not be set up
  return program;
}

bool programRunning(int& started) {
  if (started < 0) return true;
  pollfd p{started, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  ::close(started);
  started = -1;
  return true;
}

std::chrono::nanoseconds timeProcessorsWereShort() {
  // "some avg10=1.00 avg60=0.50 avg300=0.20 total=123456", the total in microseconds.
  std::ifstream pressure("/proc/pressure/cpu");
  std::string line;
  if (!std::getline(pressure, line) || line.rfind("some ", 0) != 0) return {};
  const auto total = line.find("total=");
  if (total == std::string::npos) return {};
  return std::chrono::microseconds(std::strtoll(line.c_str() + total + 6, nullptr, 10));
}

Ended programEnded(int pid, bool sandboxed) {
  int status = 0;
  const int got = ::waitpid(pid, &status, WNOHANG);
  if (got < 0 && errno == ECHILD) return {true, "ended", 0};
  if (got != pid) return {};
  int sig = sandboxed && WIFEXITED(status) ? signalThroughSandbox(WEXITSTATUS(status)) : 0;
  const std::string how = sig != 0 ? "killed by signal " + signalName(sig) : describe(status);
  if (sig == 0 && WIFSIGNALED(status)) sig = WTERMSIG(status);
  return {true, how, sig == SIGXCPU, sig == SIGXFSZ};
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

std::vector<int> readyOutputs(const std::vector<int>& outputs, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(outputs.size());
  for (const int fd : outputs) fds.push_back({fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) fail("poll failed");
  std::vector<int> ready;
  for (const pollfd& p : fds) {
    if (p.revents != 0) ready.push_back(p.fd);
  }
  return ready;
}

std::size_t readOutput(int output, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(output, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void closeDescriptor(int descriptor) { ::close(descriptor); }

std::string selfPath() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) fail("cannot find this program's own file");
  return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace arena::programs
