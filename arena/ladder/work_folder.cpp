#include "arena/ladder/work_folder.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "arena/programs/process_mark.h"

namespace arena::ladder {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRun = "run-";
constexpr std::string_view kGame = "seed-";

// The mark of the run whose folder has this name; nothing for any other name.
std::optional<programs::ProcessMark> runOf(std::string_view name) {
  if (name.substr(0, kRun.size()) != kRun) return std::nullopt;
  name.remove_prefix(kRun.size());
  const auto mark = programs::leadingMark(name);
  if (!mark || mark->second != name.size()) return std::nullopt;
  return mark->first;
}

bool isGameFolder(std::string_view name) {
  return name.size() > kGame.size() && name.substr(0, kGame.size()) == kGame &&
         name.find_first_not_of("0123456789", kGame.size()) == std::string_view::npos;
}

// The entries of `folder` that are folders themselves, not links to one, and that `take` wants.
template <typename Take>
std::vector<fs::path> foldersIn(const fs::path& folder, const Take& take) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator i(folder, error), end; !error && i != end; i.increment(error)) {
    std::error_code unseen;
    if (i->symlink_status(unseen).type() == fs::file_type::directory && take(i->path().filename().string())) {
      found.push_back(i->path());
    }
  }
  return found;
}

// Removes each folder whole. remove_all never follows a link: one inside goes as a link.
int removeAll(const std::vector<fs::path>& folders) {
  int removed = 0;
  for (const fs::path& folder : folders) {
    std::error_code error;
    fs::remove_all(folder, error);
    removed += error ? 0 : 1;
  }
  return removed;
}

}  // namespace

std::string runFolder(const std::string& work) {
  return (fs::path(work) / (std::string(kRun) + programs::markText(programs::thisProcessMark()))).string();
}

int sweepWorkFolder(const std::string& work, const std::set<std::string>& playing, const std::string& proc) {
  const programs::ProcessMark self = programs::thisProcessMark();
  const int runs = removeAll(foldersIn(work, [&](const std::string& name) {
    const auto run = runOf(name);
    return run && *run != self && programs::processGone(*run, proc);
  }));
  const fs::path own = runFolder(work);
  std::error_code error;
  if (fs::symlink_status(own, error).type() != fs::file_type::directory) return runs;
  const int games = removeAll(
      foldersIn(own, [&playing](const std::string& name) { return isGameFolder(name) && playing.count(name) == 0; }));
  return runs + games;
}

}  // namespace arena::ladder
