// What the Windows sources of this folder share.
#pragma once

#include <optional>
#include <string>

namespace arena::programs {

/// Windows takes and gives text as UTF-16; the arena's strings are UTF-8 throughout.
std::wstring toWide(const std::string& text);
std::string toUtf8(const std::wstring& text);

/// Whether a token without this user's privileges and at low integrity can be made for
/// player programs (they are given it whenever it can be); what they hold, and what they
/// can write, only a program started with it shows (the sandbox's probe tries one).
bool programsLoseTheirRights();

/// The rights a program this process started holds, read from its own token: asking for a
/// token is not getting it (Wine keeps this user's in every process).
struct ProgramRights {
  int privileges = 0;           ///< privileges it holds, but passing through folders (every token's)
  unsigned long integrity = 0;  ///< its integrity level's number (SECURITY_MANDATORY_LOW_RID...)
};
/// Read also once the program has ended, until it is collected (endProgram); nothing when
/// they cannot be read, with the reason in `why`.
std::optional<ProgramRights> programRights(int pid, std::string& why);

}  // namespace arena::programs
