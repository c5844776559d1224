#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite, once plainly
# and once under the sanitizers; then builds zephy.exe and arena.exe for Windows and, with
# Wine, plays them against the Linux builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure_packages.sh cmake make ninja-build g++ pkg-config python3 libgtest-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev libboost1.81-dev zlib1g-dev libsqlite3-dev libzstd-dev g++-mingw-w64-x86-64 g++-mingw-w64-i686 \
  libz-mingw-w64-dev chromium python3-distributed python3-cryptography bubblewrap libfaketime
command -v npm >/dev/null || bash scripts/ensure_packages.sh nodejs npm
# The browser test's one npm package, at the version pinned in its lock file.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error

jobs=$(nproc)
# Most tests wait on a game's clock, not on the processor: four run at once for every core
# (the browser tests take one Chromium for every two cores, tests/CMakeLists.txt).
test_jobs=$((4 * jobs))
# Each part's wall time, said as it ends.
part_from=$SECONDS
took() {
  echo "== $1: $((SECONDS - part_from)) s =="
  part_from=$SECONDS
}
# The next build is made behind a suite, at the lowest priority: it takes only the time the
# suite's tests leave (they mostly wait), and they are no slower for it. Its output goes to
# its log, shown if it fails; it is ended with the script (a session of its own, its
# compilers with it: scripts/behind.sh).
behind=()
end_behind() {
  local pid
  for pid in "${behind[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap end_behind EXIT
build_behind() {  # build_behind LOG CMAKE_BUILD_ARGUMENT...
  local log=$1
  shift
  bash scripts/behind.sh cmake --build "$@" >"$log" 2>&1 &
  behind+=("$!")
}
build_done() {  # build_done LOG: waits for the build behind, which must have succeeded
  local status=0
  wait "${behind[-1]}" || status=$?
  unset 'behind[-1]'
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$1"
    echo "the build behind the suite failed (its log: $1)"
    exit 1
  fi
}

# The builds compile a library's sources a few to a unit (CMake's unity build), for about
# half the processor time.
unity=-DCMAKE_UNITY_BUILD=ON
bash scripts/configure.sh build -DZEPHY_WERROR=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=ON "$unity" >/dev/null
cmake --build build -j "$jobs"
took "the build"
bash scripts/configure.sh build-asan -DZEPHY_WERROR=ON -DZEPHY_SANITIZE=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=OFF "$unity" >/dev/null
build_behind build-asan/build.log build-asan -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"
took "the suite"

echo "== The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
build_done build-asan/build.log
took "the rest of the sanitizers' build"
bash scripts/configure.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZEPHY_WERROR=ON "$unity" >/dev/null
build_behind build-windows/build.log build-windows -j "$jobs" --target zephy arena refusal_line_check seeded_game_check
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"
took "the suite under the sanitizers"

echo "== Windows cross build (mingw-w64) =="
build_done build-windows/build.log
echo "built build-windows/driver/zephy.exe and build-windows/arena/arena.exe"
took "the rest of the Windows build"
# zephy.exe for 32-bit Windows too (SSE2 arithmetic, as every 32-bit x86 build), behind the
# 64-bit programs' games under Wine.
bash scripts/configure.sh build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DZEPHY_WERROR=ON "$unity" >/dev/null
build_behind build-windows-x86/build.log build-windows-x86 -j "$jobs" --target zephy seeded_game_check

if [ -x /usr/lib/wine/wine64 ]; then
  echo "== zephy.exe and arena.exe under Wine, against the same scripted servers and the Linux builds =="
  export WINEDEBUG=-all
  /usr/lib/wine/wine64 build-windows/tests/cross/refusal_line_check.exe
  /usr/lib/wine/wine64 build-windows/tests/cross/seeded_game_check.exe
  python3 tests/e2e/player_e2e.py --player build-windows/driver/zephy.exe --scenario no_server
  python3 tests/e2e/player_e2e.py --player build-windows/driver/zephy.exe --scenario ticks_and_closes
  python3 tests/e2e/same_decisions_e2e.py --linux build/driver/zephy --windows build-windows/driver/zephy.exe
  golden=tests/e2e/golden/zephy-seed-11-lockstep.log
  python3 tests/e2e/arena_e2e.py --arena build-windows/arena/arena.exe --player build/driver/zephy --golden "$golden"
  python3 tests/e2e/arena_e2e.py --arena build-windows/arena/arena.exe --player build-windows/driver/zephy.exe \
    --golden "$golden"
  python3 tests/e2e/same_game_e2e.py --linux-arena build/arena/arena --windows-arena build-windows/arena/arena.exe \
    --linux-player build/driver/zephy --windows-player build-windows/driver/zephy.exe
  # The live view of arena.exe, in Chromium, under the same checks as the Linux arena's.
  WINE_PROGRAM="$PWD/build-windows/arena/arena.exe" node tests/browser/live.test.mjs tests/e2e/wine_program.sh
  took "the Windows programs under Wine"
else
  echo "SKIPPED: running zephy.exe and arena.exe needs Wine (Debian package wine64); they were built but not run."
fi

build_done build-windows-x86/build.log
echo "built build-windows-x86/driver/zephy.exe (32-bit)"
took "the rest of the 32-bit Windows build"
if [ -x /usr/lib/wine/wine ] && [ -x /usr/lib/wine/wine64 ]; then
  echo "== The 32-bit zephy.exe under Wine: the game's numbers, the same decisions as the Linux zephy =="
  # A Wine prefix of its own: one made before Wine's 32-bit half was installed runs no
  # 32-bit program.
  export WINEPREFIX=$PWD/build-windows-x86/wineprefix
  /usr/lib/wine/wine build-windows-x86/tests/cross/seeded_game_check.exe
  python3 tests/e2e/same_decisions_e2e.py --linux build/driver/zephy --windows build-windows-x86/driver/zephy.exe
  python3 tests/e2e/arena_e2e.py --arena build/arena/arena --player build-windows-x86/driver/zephy.exe \
    --golden tests/e2e/golden/zephy-seed-11-lockstep.log
  unset WINEPREFIX
  took "the 32-bit zephy.exe under Wine"
else
  echo "SKIPPED: running the 32-bit zephy.exe needs Wine's both halves (Debian packages wine64 and wine32:i386)."
fi
