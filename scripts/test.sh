#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite, once plainly
# and once under the sanitizers; then checks that the Windows build of zephy compiles too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure_packages.sh cmake make g++ pkg-config python3 libgtest-dev libbenchmark-dev \
  libasio-dev libcli11-dev nlohmann-json3-dev libboost1.81-dev zlib1g-dev g++-mingw-w64-x86-64 chromium python3-distributed \
  python3-cryptography bubblewrap libfaketime
command -v npm >/dev/null || bash scripts/ensure_packages.sh nodejs npm
# The browser test's one npm package, at the version pinned in its lock file.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error

jobs=$(nproc)
cmake -S . -B build -DZEPHY_WERROR=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -DZEPHY_WERROR=ON -DZEPHY_SANITIZE=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Windows cross build (mingw-w64) =="
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZEPHY_WERROR=ON >/dev/null
cmake --build build-windows -j "$jobs" --target zephy refusal_line_check seeded_game_check
echo "built build-windows/driver/zephy.exe"

if [ -x /usr/lib/wine/wine64 ]; then
  echo "== zephy.exe under Wine, against the same scripted servers =="
  export WINEDEBUG=-all
  /usr/lib/wine/wine64 build-windows/tests/cross/refusal_line_check.exe
  /usr/lib/wine/wine64 build-windows/tests/cross/seeded_game_check.exe
  python3 tests/e2e/player_e2e.py --player build-windows/driver/zephy.exe --scenario no_server
  python3 tests/e2e/player_e2e.py --player build-windows/driver/zephy.exe --scenario ticks_and_closes
  python3 tests/e2e/same_decisions_e2e.py --linux build/driver/zephy --windows build-windows/driver/zephy.exe
else
  echo "SKIPPED: running zephy.exe needs Wine (Debian package wine64); it was built but not run."
fi
