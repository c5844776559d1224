#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS,
# 60 by default) from the checked-in seed corpus. A crash or a hang fails the run and
# leaves the input that caused it in out/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh clang libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZEPHY_FUZZ=ON -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF \
  -DZEPHY_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target player_fuzzer arena_fuzzer number_fuzzer replay_fuzzer tally_fuzzer
mkdir -p out/fuzz
for target in player arena number replay tally; do
  echo "== fuzzing the $target input for ${seconds}s =="
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  ./build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=out/fuzz/${target}- -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  rm -rf "$corpus"
done
