# Cross build for Linux on another processor with Debian's cross compilers, one file for
# every one of them:
#   cmake -S . -B build-cross-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
#         -DZEPHY_CROSS_TRIPLET=s390x-linux-gnu
# needs g++-<triplet> (g++-aarch64-linux-gnu, g++-i686-linux-gnu, g++-s390x-linux-gnu...).
# With qemu-user-static the target's programs run here too: CMake and CTest run them
# through qemu-<processor>-static, on the target's libraries in /usr/<triplet>.
# The whole arena (ZEPHY_CROSS_ARENA) needs the target's zlib, zstd and SQLite: Debian's
# multiarch packages (zlib1g-dev:arm64 and the like, in /usr/lib/<triplet>), or the same
# packages unpacked into a folder named by ZEPHY_CROSS_LIBRARIES
# (scripts/target_libraries.sh), which qemu is then told to load them from too.
if(NOT ZEPHY_CROSS_TRIPLET)
  set(ZEPHY_CROSS_TRIPLET "$ENV{ZEPHY_CROSS_TRIPLET}")
endif()
if(NOT ZEPHY_CROSS_TRIPLET)
  message(FATAL_ERROR "cmake/linux-cross.cmake: say which target, e.g. -DZEPHY_CROSS_TRIPLET=aarch64-linux-gnu")
endif()
# CMake reads this file again for each of its checks' builds: they are told the triplet too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEPHY_CROSS_TRIPLET ZEPHY_CROSS_LIBRARIES)
string(REGEX MATCH "^[^-]+" zephy_cross_processor "${ZEPHY_CROSS_TRIPLET}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${zephy_cross_processor})
set(CMAKE_C_COMPILER ${ZEPHY_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZEPHY_CROSS_TRIPLET}-g++)
# The target's libraries where Debian's multiarch puts them (in /usr/lib/<triplet>), or where
# they were unpacked, beside the cross toolchain's own.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZEPHY_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${ZEPHY_CROSS_TRIPLET} ${ZEPHY_CROSS_LIBRARIES} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# qemu names a few processors otherwise than the triplets do.
set(zephy_qemu_names i686=i386 i586=i386 i386=i386 arm=arm powerpc64le=ppc64le)
set(zephy_qemu ${zephy_cross_processor})
foreach(pair ${zephy_qemu_names})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  if(from STREQUAL zephy_cross_processor)
    list(GET pair 1 zephy_qemu)
  endif()
endforeach()
find_program(ZEPHY_QEMU qemu-${zephy_qemu}-static)
if(ZEPHY_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEPHY_QEMU} -L /usr/${ZEPHY_CROSS_TRIPLET})
  if(ZEPHY_CROSS_LIBRARIES)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR
         -E LD_LIBRARY_PATH=${ZEPHY_CROSS_LIBRARIES}/usr/lib/${ZEPHY_CROSS_TRIPLET}:${ZEPHY_CROSS_LIBRARIES}/lib/${ZEPHY_CROSS_TRIPLET})
  endif()
endif()
