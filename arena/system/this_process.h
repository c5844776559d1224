// What the arena asks of the system about itself.
#pragma once

namespace arena::system {

/// A file-size limit (Linux's SIGXFSZ) is one more way for a write to fail, to be reported
/// with the rest, not a reason to die halfway through a game. Windows has no such signal.
void keepGoingPastFileSizeLimits();

/// Standard output as bytes, each "\n" as it is (Windows' text mode writes "\r\n"): for
/// output another program reads, such as a game host's report.
void writeStandardOutputAsIs();

/// Whether standard error is a terminal (where a progress line may rewrite itself).
bool errorsGoToTerminal();

}  // namespace arena::system
