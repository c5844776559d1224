#include "arena/app/pictures.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "arena/app/exit_status.h"
#include "arena/viewer/viewer.h"

namespace arena {

int writePictures(const std::string& replayPath, int unreadable) {
  std::optional<ReplayFile> replay;
  try {
    replay = readReplay(replayPath);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arena: %s\n", error.what());
    return unreadable;
  }
  if (!replay->warning.empty()) std::fprintf(stderr, "arena: warning: %s\n", replay->warning.c_str());
  int status = kAllWell;
  using Writer = void (*)(const ReplayFile&, const std::string&);
  const auto draw = [&](const char* label, const std::string& path, Writer write) {
    try {
      write(*replay, path);
      std::printf("%s: %s\n", label, path.c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "arena: %s\n", error.what());
      status = kOutputLost;
    }
  };
  draw("viewer", besideReplay(replayPath, ".html"), writeViewerPage);
  draw("chart", besideReplay(replayPath, ".svg"), writeMassChart);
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
