#!/usr/bin/env bash
# The quick check while changing the code: builds build/ (configured as scripts/test.sh
# configures it, if it is not yet) and runs the unit tests and the end-to-end tests that
# matter most: a real zephy game against the arena, a fast tournament and a tournament of
# player programs (CTest labels unit and quick). The whole suite is scripts/test.sh.
# Further options go to ctest (-R Glicko, say).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ -f build/CMakeCache.txt ] || bash scripts/configure.sh build -DZEPHY_WERROR=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=ON >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build -L 'unit|quick' --output-on-failure -j "$((2 * jobs))" "$@"
