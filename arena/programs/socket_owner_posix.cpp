/*
 * Names the player program behind a loopback TCP connection by following Linux's /proc from ports
 * to socket inode, from inode to a process with that socket open, and from that process up through
 * its parents. Everything is read afresh on each call and nothing is kept. A process may vanish
 * between two reads, so a failed lookup counts as no match.
 */
#include "arena/programs/socket_owner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

// "0100007F:07C2" is 127.0.0.1:1986 in the kernel's table.
bool isLoopback(const std::string& endpoint, std::uint16_t port) {
  const auto colon = endpoint.find(':');
  if (colon == std::string::npos || endpoint.substr(0, colon) != "0100007F") return false;
  // The port is hexadecimal with its high byte first: 07C2 is 7 * 256 + 194 = 1986.
  return std::stoul(endpoint.substr(colon + 1), nullptr, 16) == port;
}

// The inode of the client's socket, from /proc/net/tcp; 0 when it is not there (any more).
unsigned long clientSocket(std::uint16_t clientPort, std::uint16_t serverPort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    // Both ends of a loopback connection have a row, so the order matters: for client 40000 and
    // server 1986, the server's own row has local 1986 and remote 40000 and does not match.
    if (isLoopback(local, clientPort) && isLoopback(remote, serverPort)) return inode;
  }
  return 0;
}

bool holds(const fs::path& process, const std::string& link) {
  std::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error)) {
    // Kept apart from `error`, so that a descriptor closed during the walk is skipped without
    // ending the loop.
    std::error_code unreadable;
    if (fs::read_symlink(fd->path(), unreadable).string() == link) return true;
  }
  return false;
}

// The parent of a process, from /proc/<pid>/stat (its name may hold spaces and brackets).
int parentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last bracket ends the name: "42 (a) b) S 7" leaves " S 7", hence parent 7. A process that
  // is gone gives empty text and 0, which stops the climb in programOf.
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream rest(text.substr(nameEnd + 1));
  char state = 0;
  int parent = 0;
  rest >> state >> parent;
  return parent;
}

// The process itself is tried before its ancestors, and the result is an index into `programs`,
// not a pid. The climb ends at pid 1 or below, and the hop limit bounds it while processes change
// underneath.
std::optional<std::size_t> programOf(int pid, const std::vector<int>& programs) {
  for (int hops = 0; pid > 1 && hops < 4096; ++hops, pid = parentOf(pid)) {
    const auto found = std::find(programs.begin(), programs.end(), pid);
    if (found != programs.end()) return static_cast<std::size_t>(found - programs.begin());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> connectionOwner(std::uint16_t clientPort, std::uint16_t serverPort,
                                           const std::vector<int>& programs) {
  const unsigned long inode = clientSocket(clientPort, serverPort);
  if (inode == 0) return std::nullopt;
  const std::string link = "socket:[" + std::to_string(inode) + "]";
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Only all-digit names in /proc are processes; the test also keeps std::stoi from being given
    // names such as "meminfo".
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (holds(entry->path(), link)) return programOf(std::stoi(name), programs);
  }
  return std::nullopt;
}

}  // namespace arena::programs
