// Windows takes and gives text as UTF-16; the arena's strings are UTF-8 throughout.
#pragma once

#include <string>

namespace arena::programs {

std::wstring toWide(const std::string& text);
std::string toUtf8(const std::wstring& text);

}  // namespace arena::programs
