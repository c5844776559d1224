// The page to watch a game and the chart of its masses, drawn beside its replay.
#pragma once

#include <string>

namespace arena {

/// Writes both and names each written on standard output ("viewer: ...", "chart: ...").
/// A replay that cannot be read ends with the status given; a picture that cannot be
/// written does not stop the other, and makes the status kOutputLost, as does a replay that
/// changes between the two readings that draw it (both pictures then lost, cut short).
int writePictures(const std::string& replayPath, int unreadable);

/// Where --view without a replay writes the page that opens any replay.
inline constexpr const char* kOpeningPageName = "arena-viewer.html";
/// Writes that page and names it ("viewer: ..."); kOutputLost when it cannot.
int writeOpeningPage(const std::string& path);

}  // namespace arena
