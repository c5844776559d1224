#include "arena/programs/sandbox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace arena::programs {
namespace {

namespace fs = std::filesystem;

// The system a program may read: the usual folders of programs, libraries and settings.
// Merged-/usr systems have some of them as links into /usr, and a link is made a link.
constexpr const char* kSystemFolders[] = {"/usr",   "/bin",    "/sbin", "/lib", "/lib32",
                                          "/lib64", "/libx32", "/etc",  "/opt"};

// Users of programs start here, far above any a system hands out to people and services;
// each game's host has a block of them, numbered by its process id (at most 2^22).
constexpr unsigned kFirstProgramUser = 1'000'000'000;

// `inner` is `outer` or lies within it.
bool within(const fs::path& inner, const fs::path& outer) {
  const auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

std::vector<std::string> systemFolders() {
  std::vector<std::string> folders;
  for (const char* folder : kSystemFolders) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::is_directory(status) || fs::is_symlink(status)) folders.push_back(folder);
  }
  return folders;
}

}  // namespace

int defaultCpuSeconds(int decisions) { return 10 + std::max(0, decisions); }

unsigned programUser(long hostPid, std::size_t program) {
  return kFirstProgramUser + static_cast<unsigned>(hostPid) * static_cast<unsigned>(kMostProgramsPerGame) +
         static_cast<unsigned>(program % kMostProgramsPerGame);
}

std::vector<std::string> namedFolders(const std::string& command, const std::string& workingFolder) {
  std::vector<std::string> folders;
  std::istringstream words(command);
  for (std::string word; words >> word;) {
    word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '\'' || c == '"'; }), word.end());
    // "--config=bot.json" names bot.json.
    for (const std::string& candidate : {word, word.substr(word.find('=') + 1)}) {
      if (candidate.empty()) continue;
      std::error_code error;
      const fs::path path = fs::weakly_canonical(fs::path(workingFolder) / candidate, error);
      if (error || !fs::exists(path, error) || path == path.root_path()) continue;
      const std::string folder = fs::is_directory(path, error) ? path.string() : path.parent_path().string();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
  }
  return folders;
}

std::optional<std::string> viewConflict(const SandboxView& view) {
  const std::vector<std::string> needs = namedFolders(view.command, view.workingFolder);
  for (const std::string& hidden : view.hidden) {
    for (const std::string& needed : needs) {
      if (within(needed, hidden)) {
        return "the player program '" + view.command + "' needs " + needed + ", which holds the tournament's own " +
               "files (" + hidden + "): a program may not see them; write them into another folder";
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> sandboxCommand(const SandboxView& view) {
  std::vector<std::string> args = {view.bubblewrap, "--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                                   "--disable-userns", "--die-with-parent", "--new-session",
                                   // Its scratch folder first, so that named folders inside /tmp show through it.
                                   "--size", std::to_string(view.scratchBytes), "--tmpfs", "/tmp"};
  std::vector<std::string> visible;
  for (const std::string& folder : systemFolders()) {
    std::error_code error;
    if (fs::is_symlink(folder, error)) {
      args.insert(args.end(), {"--symlink", fs::read_symlink(folder, error).string(), folder});
    } else {
      args.insert(args.end(), {"--ro-bind", folder, folder});
      visible.push_back(folder);
    }
  }
  for (const std::string& folder : namedFolders(view.command, view.workingFolder)) {
    args.insert(args.end(), {"--ro-bind", folder, folder});
    visible.push_back(folder);
  }
  // A tournament folder inside anything visible is covered by an empty one.
  for (const std::string& hidden : view.hidden) {
    const bool shown =
        std::any_of(visible.begin(), visible.end(), [&](const std::string& v) { return within(hidden, v); });
    if (shown) args.insert(args.end(), {"--tmpfs", hidden});
  }
  for (const auto& [name, value] : view.environment) args.insert(args.end(), {"--setenv", name, value});
  args.insert(args.end(),
              {"--proc", "/proc", "--dev", "/dev", "--dir", view.workingFolder, "--chdir", view.workingFolder,
               "--setenv", "HOME", "/tmp", "--setenv", "TMPDIR", "/tmp", "/bin/sh", "-c", "exec " + view.command});
  return args;
}

int signalThroughSandbox(int exitStatus) { return exitStatus > 128 && exitStatus < 128 + 65 ? exitStatus - 128 : 0; }

}  // namespace arena::programs
