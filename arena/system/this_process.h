// What the arena asks of the system about itself.
#pragma once

namespace arena::system {

/// A file-size limit (Linux's SIGXFSZ) is one more way for a write to fail, to be reported
/// with the rest, not a reason to die halfway through a game. Windows has no such signal.
void keepGoingPastFileSizeLimits();

/// Standard output as bytes, each "\n" as it is (Windows' text mode writes "\r\n"): for
/// output another program reads, such as a game host's report.
void writeStandardOutputAsIs();

/// For a process that runs for weeks handling buffers of megabytes one after another (the
/// league: a game's replay read, packed, recorded): every buffer of 256 KiB or more is
/// mapped on its own and given back to the system once freed. Left to itself, glibc's
/// malloc raises that bound to the largest buffer freed, and then serves such buffers from
/// its heap, which keeps the pages of those freed (20 MB and more) for good. Windows' heap
/// needs no word.
void giveLargeBuffersBack();

/// Whether standard error is a terminal (where a progress line may rewrite itself).
bool errorsGoToTerminal();

}  // namespace arena::system
