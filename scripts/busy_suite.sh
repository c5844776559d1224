#!/usr/bin/env bash
# The end-to-end and browser tests on a busy machine: six processes spinning on every core
# while ctest runs the two groups, four tests a core. The tests judge correctness only (every
# game played, nothing lost, limits kept, memory bounded), so they must pass however slow the
# machine is; how fast it all goes is for bench/.
# Usage: scripts/busy_suite.sh BUILD_DIR [CTEST_OPTION...]
#   BUILD_DIR: a configured, built tree (build or build-asan); further options go to ctest
#   (-R/-E to run a part of the groups, say).
set -euo pipefail
build=${1:?usage: scripts/busy_suite.sh BUILD_DIR}

# The cores this machine gives us. nproc counts the CPUs we may run on, but a container's CPU
# quota (cgroup v2's cpu.max, v1's cfs_quota_us) may grant fewer, and a quota set outside
# the container, or a virtual machine's host, may grant fewer still without saying so. Six
# spinners for every CPU listed would then be many more than six a core: the share each
# test gets is measured, not read.
listed_cores() {
  local cores quota="" period=""
  cores=$(nproc)
  if [ -r /sys/fs/cgroup/cpu.max ]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
    quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ "$quota" =~ ^[0-9]+$ && "$period" =~ ^[0-9]+$ ]] && [ "$quota" -gt 0 ] && [ "$period" -gt 0 ]; then
    local granted=$(((quota + period - 1) / period))
    if [ "$granted" -lt "$cores" ]; then cores=$granted; fi
  fi
  echo "$cores"
}

# Wall-clock nanoseconds that N copies of the same CPU-bound work take side by side.
side_by_side_ns() {
  local from pids=() i
  from=$(date +%s%N)
  for ((i = 0; i < $1; ++i)); do
    awk 'BEGIN { for (i = 0; i < 3000000; ++i) s += i }' &
    pids+=("$!")
  done
  wait "${pids[@]}"
  echo $(($(date +%s%N) - from))
}

# As many cores as the work ran on at once: N copies taking as long as one means N cores,
# twice as long half of them. The lone run is timed twice, the faster kept (the first may
# pay for loading awk).
available_cores() {
  local listed alone again together cores
  listed=$(listed_cores)
  alone=$(side_by_side_ns 1)
  again=$(side_by_side_ns 1)
  if [ "$again" -lt "$alone" ]; then alone=$again; fi
  together=$(side_by_side_ns "$listed")
  cores=$(((listed * alone * 2 + together) / (2 * together)))  # rounded
  if [ "$cores" -lt 1 ]; then cores=1; fi
  if [ "$cores" -gt "$listed" ]; then cores=$listed; fi
  echo "$cores"
}
cores=${BUSY_CORES:-$(available_cores)}  # BUSY_CORES: as if the machine had so many

spinners=()
ctest_pid=
stop_spinners() {
  # Exactly the spinners started here, by their pids.
  if [ ${#spinners[@]} -gt 0 ]; then
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
  fi
}
# Interrupted: ctest and the tests it runs (its own process group, named by its pid) are
# told too, and the spinners go at once, not once the tests end.
on_signal() {
  if [ -n "$ctest_pid" ]; then kill -TERM -- "-$ctest_pid" 2>/dev/null || true; fi
  exit "$1"
}
trap stop_spinners EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

for ((i = 0; i < 6 * cores; ++i)); do
  # A subshell of its own that only spins: the pid recorded is the spinning process.
  ( while :; do :; done ) &
  spinners+=("$!")
done
echo "busy_suite: ${#spinners[@]} spinners on ${cores} cores (pids ${spinners[*]})"

# In the background, in a process group of its own, waited for: a signal to this script is
# handled while ctest runs.
# Four tests a core, as in the plain suite: most of them wait on a game's clock.
setsid ctest --test-dir "$build" -L 'e2e|browser' --output-on-failure -j "$((4 * cores))" "${@:2}" &
ctest_pid=$!
status=0
wait "$ctest_pid" || status=$?
ctest_pid=
exit "$status"
