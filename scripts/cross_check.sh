#!/usr/bin/env bash
# The game's numbers on other processors. zephy and the checks of the game (tests/cross) are
# built with Debian's cross compilers for aarch64, 32-bit x86 (SSE2 arithmetic) and big-endian
# s390x, and run under qemu-user-static: the seeded games' stored fingerprints and the
# GoogleTest suites of the numbers; then each zephy against the x86-64 arena in the golden
# lockstep game (its transcript byte for byte, tests/e2e/arena_e2e.py), and beside the x86-64
# zephy in the same scripted worlds (every console and WIND line alike,
# tests/e2e/same_decisions_e2e.py).
#
# Usage: scripts/cross_check.sh [--build-only] [NATIVE_BUILD]
#   --build-only: only the targets' builds (CI makes them behind the suite, which needs the
#   x86-64 build the checks compare with).
#   NATIVE_BUILD: the x86-64 build whose arena and zephy the others are held to (default
#   `build`, as scripts/test.sh leaves it; its two programs are built if missing).
#   CROSS_TRIPLETS="aarch64-linux-gnu s390x-linux-gnu" picks the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [ "${1:-}" = --build-only ]; then
  build_only=true
  shift
fi
native=${1:-build}
read -r -a triplets <<<"${CROSS_TRIPLETS:-aarch64-linux-gnu i686-linux-gnu s390x-linux-gnu}"
packages=(cmake make g++ python3 qemu-user-static googletest libboost1.81-dev)
for triplet in "${triplets[@]}"; do packages+=("g++-$triplet"); done
bash scripts/ensure_packages.sh "${packages[@]}"
jobs=$(nproc)
part_from=$SECONDS
took() {
  echo "== cross: $1: $((SECONDS - part_from)) s =="
  part_from=$SECONDS
}

if ! $build_only && { [ ! -x "$native/arena/arena" ] || [ ! -x "$native/driver/zephy" ]; }; then
  bash scripts/ensure_packages.sh libcli11-dev nlohmann-json3-dev zlib1g-dev libsqlite3-dev libzstd-dev
  [ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DZEPHY_WERROR=ON -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF >/dev/null
  cmake --build "$native" -j "$jobs" --target arena zephy
  took "the x86-64 arena and zephy"
fi

# Only what the checks need, at -O2 as the native build (without its -g).
for triplet in "${triplets[@]}"; do
  folder=build-cross/$triplet
  cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DZEPHY_CROSS_TRIPLET="$triplet" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DZEPHY_WERROR=ON -DZEPHY_BENCH=OFF >/dev/null
  cmake --build "$folder" -j "$jobs" --target zephy seeded_game_check numbers_tests >"$folder/build.log" 2>&1 ||
    { tail -n 60 "$folder/build.log"; echo "cross: the $triplet build failed (its log: $folder/build.log)"; exit 1; }
  if ! grep -q '^ZEPHY_QEMU:FILEPATH=/' "$folder/CMakeCache.txt"; then
    echo "cross: no qemu for $triplet (Debian: qemu-user-static)"
    exit 1
  fi
  took "the $triplet build"
done
$build_only && exit 0

# The checks of the numbers, every target at once (each is one process under qemu).
status=0
pids=()
for triplet in "${triplets[@]}"; do
  ctest --test-dir "build-cross/$triplet" --output-on-failure >"build-cross/$triplet/ctest.log" 2>&1 &
  pids+=("$!")
done
for i in "${!triplets[@]}"; do
  if ! wait "${pids[$i]}"; then
    cat "build-cross/${triplets[$i]}/ctest.log"
    echo "cross: ${triplets[$i]} does not compute the numbers the x86-64 build stored"
    status=1
  fi
done
[ "$status" -eq 0 ]
took "seeded games and numbers' suites under qemu"

# zephy under qemu against the x86-64 programs. Both tests take 127.0.0.1:1986 and wait on a
# game's clock: every target at once, each in a network of its own where one can be made
# (root), else one after another on the machine's port.
golden=tests/e2e/golden/zephy-seed-11-lockstep.log
own_network=(tests/e2e/own_network.sh)
tests/e2e/own_network.sh true 2>/dev/null || own_network=()
against_x86_64() {  # against_x86_64 TRIPLET: both games of that target's zephy
  local folder=build-cross/$1 runner
  runner="$(sed -n 's/^ZEPHY_QEMU:FILEPATH=//p' "$folder/CMakeCache.txt") -L /usr/$1"
  "${own_network[@]}" python3 tests/e2e/arena_e2e.py --arena "$native/arena/arena" --player "$folder/driver/zephy" \
    --runner "$runner" --golden "$golden" &&
    "${own_network[@]}" python3 tests/e2e/same_decisions_e2e.py --linux "$native/driver/zephy" \
      --windows "$folder/driver/zephy" --runner "$runner"
}
pids=()
for triplet in "${triplets[@]}"; do
  if [ ${#own_network[@]} -gt 0 ]; then
    against_x86_64 "$triplet" >"build-cross/$triplet/e2e.log" 2>&1 &
    pids+=("$!")
  else
    against_x86_64 "$triplet" >"build-cross/$triplet/e2e.log" 2>&1 || status=1
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for triplet in "${triplets[@]}"; do
  echo "-- $triplet's zephy:"
  cat "build-cross/$triplet/e2e.log"
done
[ "$status" -eq 0 ] || { echo "cross: a zephy under qemu played otherwise than the x86-64 one"; exit 1; }
took "each zephy against the x86-64 arena and beside the x86-64 zephy"
