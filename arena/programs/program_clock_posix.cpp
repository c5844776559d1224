#include "arena/programs/program_clock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace arena::programs {
namespace fs = std::filesystem;

std::string findClockLibrary() {
  // Debian puts it under the machine's own triplet: any that holds it will do.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
    const fs::path library = entry.path() / "faketime" / "libfaketimeMT.so.1";
    if (fs::is_regular_file(library, error)) return library.string();
  }
  return "";
}

std::string whyNoClockLibrary() {
  return "the programs' clocks are sped up by Debian's libfaketime, which is not installed here (apt-get install "
         "libfaketime)";
}

// "+0 x20": no offset, a clock twenty times as fast. The speed is a whole number, which
// reads the same in every locale (the library reads a fraction by the program's locale).
std::vector<std::pair<std::string, std::string>> fastClockEnvironment(int speed, const std::string& library) {
  return {{"LD_PRELOAD", library}, {"FAKETIME", "+0 x" + std::to_string(speed)}};
}

bool clockLibraryLoaded(int pid, const std::string& library) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= library.size() && line.compare(line.size() - library.size(), library.size(), library) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<int> processTree(int pid) {
  std::multimap<int, int> children;  // by parent
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // "pid (name) state ppid ...": the name may hold anything, the last ')' ends it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    int parent = 0;
    if (rest >> state >> parent) children.emplace(parent, std::stoi(name));
  }
  std::vector<int> tree{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto child = first; child != last; ++child) tree.push_back(child->second);
  }
  return tree;
}

}  // namespace arena::programs
