#include "arena/app/pictures.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "arena/app/exit_status.h"
#include "arena/viewer/viewer.h"

namespace arena {

// The replay is read twice, its pictures made as the second reading goes (replay_pictures.h):
// an hour's game is drawn in little more memory than the game took.
int writePictures(const std::string& replayPath, int unreadable) {
  std::optional<ReplayPictures> pictures;
  try {
    pictures.emplace(replayInFile(replayPath));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return unreadable;
  }
  if (!pictures->read().warning.empty()) {
    std::fprintf(stderr, "arena: warning: %s\n", pictures->read().warning.c_str());
  }
  const std::string pagePath = besideReplay(replayPath, ".html"), chartPath = besideReplay(replayPath, ".svg");
  TextFile page("viewer page", pagePath), chart("mass chart", chartPath);
  int status = kAllWell;
  try {
    // A file that cannot be written does not stop the other.
    pictures->write(page.failed() ? nullptr : page.out(), chart.failed() ? nullptr : chart.out());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    std::fflush(stdout);
    return kOutputLost;
  }
  const auto close = [&](const char* label, TextFile& file, const std::string& path) {
    try {
      file.close();
      std::printf("%s: %s\n", label, path.c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      status = kOutputLost;
    }
  };
  close("viewer", page, pagePath);
  close("chart", chart, chartPath);
  std::fflush(stdout);
  return status;
}

int writeOpeningPage(const std::string& path) {
  try {
    writeFile("viewer page", path, openingViewerPage());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return kOutputLost;
  }
  std::printf("viewer: %s (open a replay file in it, or drop one on it)\n", path.c_str());
  std::fflush(stdout);
  return kAllWell;
}

}  // namespace arena
