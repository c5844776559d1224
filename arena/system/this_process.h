// What the arena asks of the system about itself.
#pragma once

namespace arena::system {

/// A file-size limit (Linux's SIGXFSZ) is one more way for a write to fail, to be reported
/// with the rest, not a reason to die halfway through a game. Windows has no such signal.
void keepGoingPastFileSizeLimits();

/// Whether standard error is a terminal (where a progress line may rewrite itself).
bool errorsGoToTerminal();

}  // namespace arena::system
