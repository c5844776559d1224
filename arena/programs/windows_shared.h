// What the Windows sources of this folder share.
#pragma once

#include <string>

namespace arena::programs {

/// Windows takes and gives text as UTF-16; the arena's strings are UTF-8 throughout.
std::wstring toWide(const std::string& text);
std::string toUtf8(const std::wstring& text);

/// Whether player programs can be started without this user's privileges and at low
/// integrity, unable to change this user's files (they are, whenever they can be).
bool programsLoseTheirRights();

}  // namespace arena::programs
