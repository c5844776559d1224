#!/usr/bin/env bash
# Builds the release packages with CPack: the Linux .deb (from build-pkg/) and the Windows
# .zip (from the mingw-w64 cross build in build-pkg-win/, with zephy32.exe from the 32-bit one
# in build-pkg-win-x86/), into packages/ (PACKAGES_DIR for
# another folder). Prints the packages' paths on standard output, one a line, and
# everything else on standard error, so that its output can feed the packages' test:
#   bash tests/packages/packages_test.sh $(bash scripts/package.sh)
# PACKAGE_FROM="build build-windows build-windows-x86" packs three builds that are configured
# already (CI packs the builds it has just tested) instead of making Release builds of their
# own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure_packages.sh cmake make ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev \
  libboost1.81-dev zlib1g-dev libsqlite3-dev libzstd-dev dpkg-dev g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev zip >&2

out=${PACKAGES_DIR:-packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=$(nproc)

# Configures a build (a Release build of the programs alone, or with PACKAGE_FROM the given
# build as it is, but for the SETTINGs) and builds it, all or the given TARGET.
# make_build BUILD TARGET|all [CMAKE_SETTING...]
make_build() {
  local build=$1 target=$2
  shift 2
  mkdir -p "$build"
  local log=$build/package.log
  local configure=(bash scripts/configure.sh "$build" "$@")
  [ -z "${PACKAGE_FROM:-}" ] && configure+=(-DCMAKE_BUILD_TYPE=Release -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF)
  if ! { "${configure[@]}" && cmake --build "$build" -j "$jobs" --target "$target"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package: the build in $build failed; its log: $log" >&2
    exit 1
  fi
}

# Builds one of the two packages' builds, then lets CPack pack it and moves the package into
# $out. Only the programs are built: the packages hold nothing else that compiles.
package() {
  local build=$1 generator=$2
  shift 2
  local log=$build/package.log
  echo "package: $generator from $build (log: $log)" >&2
  # CPack installs the whole build: everything in it is built first.
  make_build "$build" all "$@"
  # A folder of CPack's own per run, so that only this run's package is found in it.
  rm -rf "$build/cpack"
  if ! cpack --config "$build/CPackConfig.cmake" -G "$generator" -B "$build/cpack" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package: CPack failed in $build; its log: $log" >&2
    exit 1
  fi
  local made
  made=$(find "$build/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \))
  if [ "$(printf '%s\n' "$made" | grep -c .)" -ne 1 ]; then
    echo "package: CPack made not one package in $build/cpack but: ${made:-none}" >&2
    exit 1
  fi
  mv -f "$made" "$out/"
  echo "$out/$(basename "$made")"
}

read -r linux_build windows_build windows_x86_build <<<"${PACKAGE_FROM:-build-pkg build-pkg-win build-pkg-win-x86}"
package "$linux_build" DEB
echo "package: zephy32.exe from ${windows_x86_build:?PACKAGE_FROM names three builds} (log: $windows_x86_build/package.log)" >&2
make_build "$windows_x86_build" zephy -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Stripped here, as CPack strips the programs it installs from their targets.
i686-w64-mingw32-strip -o "$windows_x86_build/zephy32.exe" "$windows_x86_build/driver/zephy.exe"
package "$windows_build" ZIP -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  "-DZEPHY_PACKAGE_ZEPHY32=$(realpath "$windows_x86_build/zephy32.exe")"
