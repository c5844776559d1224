#!/usr/bin/env bash
# The end-to-end and browser tests on a busy machine: six processes spinning on every core
# while ctest runs the two groups with a job per core. The tests judge correctness only (every
# game played, nothing lost, limits kept, memory bounded), so they must pass however slow the
# machine is; how fast it all goes is for bench/.
# Usage: scripts/busy_suite.sh BUILD_DIR [CTEST_OPTION...]
#   BUILD_DIR: a configured, built tree (build or build-asan); further options go to ctest
#   (-R/-E to run a part of the groups, say).
set -euo pipefail
build=${1:?usage: scripts/busy_suite.sh BUILD_DIR}
cores=$(nproc)

spinners=()
stop_spinners() {
  # Exactly the spinners started here, by their pids.
  if [ ${#spinners[@]} -gt 0 ]; then
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
  fi
}
trap stop_spinners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < 6 * cores; ++i)); do
  # A subshell of its own that only spins: the pid recorded is the spinning process.
  ( while :; do :; done ) &
  spinners+=("$!")
done
echo "busy_suite: ${#spinners[@]} spinners on ${cores} cores (pids ${spinners[*]})"

ctest --test-dir "$build" -L 'e2e|browser' --output-on-failure -j "$cores" "${@:2}"
