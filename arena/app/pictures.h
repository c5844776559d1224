// The page to watch a game and the chart of its masses, drawn beside its replay.
#pragma once

#include <string>

namespace arena {

/// Writes both and names each written on standard output ("viewer: ...", "chart: ...").
/// A replay that cannot be read ends with the status given; a picture that cannot be
/// written does not stop the other, and makes the status kOutputLost.
int writePictures(const std::string& replayPath, int unreadable);

}  // namespace arena
