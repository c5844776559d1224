#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS,
# 60 by default) from the checked-in seed corpus, as many at once as there are cores (each
# fuzzer runs on one). A crash or a hang fails the run and leaves the input that caused it
# in out/fuzz/. With --build-only it builds them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh clang libclang-rt-14-dev ninja-build
seconds=${FUZZ_SECONDS:-60}
targets=(player line arena number replay tally)
bash scripts/configure.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZEPHY_FUZZ=ON -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF \
  -DZEPHY_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"
[ "${1:-}" = --build-only ] && exit 0
mkdir -p out/fuzz

# One target from a copy of its corpus (the fuzzer adds to the folder it is given); its
# output goes to out/fuzz/TARGET.log.
fuzz_one() {
  local target=$1 seconds=$2 corpus status=0
  corpus=$(mktemp -d)
  cp fuzz/corpus/"$target"/* "$corpus"/
  ./build-fuzz/fuzz/"$target"_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=out/fuzz/"$target"- -print_final_stats=1 "$corpus" >out/fuzz/"$target".log 2>&1 || status=$?
  rm -rf "$corpus"
  return "$status"
}
export -f fuzz_one
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$seconds" || status=$?
for target in "${targets[@]}"; do
  echo "== fuzzing the $target input for ${seconds}s =="
  tail -n 12 out/fuzz/"$target".log
done
exit "$status"
