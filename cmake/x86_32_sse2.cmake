# 32-bit x86 (Linux i686, 32-bit Windows): the game's float and double arithmetic in SSE2.
#
# There the compiler's default is the x87 unit, whose registers hold 80 bits: GCC 12 keeps
# a value that game::single() rounds to float in such a register in C++, so zephy blew
# other winds in the last digits and the seeded games left other fingerprints than on every
# other processor. With -msse2 -mfpmath=sse each float and double operation rounds as written,
# as on x86-64. Other processors' flags are left as they are (their outputs must not move).
#
# Usage: include(cmake/x86_32_sse2.cmake) once zephy_options exists; it adds the flags to it.
include(CheckCXXSourceCompiles)

check_cxx_source_compiles([[
#if !defined(__i386__) && !defined(_M_IX86)
#error "not 32-bit x86"
#endif
int main() { return 0; }
]] ZEPHY_TARGET_X86_32)

if(ZEPHY_TARGET_X86_32)
  if(MSVC)
    set(ZEPHY_SSE2_FLAGS /arch:SSE2)
  else()
    set(ZEPHY_SSE2_FLAGS -msse2 -mfpmath=sse)
  endif()
  # The flags checked as every target gets them (after the build's own CMAKE_CXX_FLAGS),
  # again at each configure, so that flags changed since the last one are checked too.
  list(JOIN ZEPHY_SSE2_FLAGS " " zephy_sse2_flags_text)
  set(CMAKE_REQUIRED_FLAGS "${zephy_sse2_flags_text}")
  unset(ZEPHY_SSE2_ARITHMETIC CACHE)
  check_cxx_source_compiles([[
#if !defined(__SSE2_MATH__) && !(defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#error "float and double arithmetic on the x87 unit"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "float and double expressions evaluated in a wider type"
#endif
int main() { return 0; }
]] ZEPHY_SSE2_ARITHMETIC)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT ZEPHY_SSE2_ARITHMETIC)
    message(FATAL_ERROR
      "32-bit x86: ${CMAKE_CXX_COMPILER} with '${zephy_sse2_flags_text}' (and CMAKE_CXX_FLAGS "
      "'${CMAKE_CXX_FLAGS}') would still compute floats and doubles on the x87 unit, or in a wider "
      "type (__SSE2_MATH__ undefined or __FLT_EVAL_METHOD__ not 0). Its 80-bit registers keep "
      "the excess precision that game::single() rounds away elsewhere, so this build would play "
      "other games than every other processor's. Use a compiler that takes these flags; the check's "
      "output is in the build folder's CMakeFiles/CMakeError.log.")
  endif()
  message(STATUS "32-bit x86: the game's arithmetic in SSE2 (${zephy_sse2_flags_text})")
  target_compile_options(zephy_options INTERFACE ${ZEPHY_SSE2_FLAGS})
endif()
