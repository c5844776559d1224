#!/usr/bin/env bash
# The game's numbers on other processors. zephy and the checks of the game (tests/cross) are
# built with Debian's cross compilers for aarch64, 32-bit x86 (SSE2 arithmetic) and big-endian
# s390x, and run under qemu-user-static: the seeded games' stored fingerprints and the
# GoogleTest suites of the numbers; then each zephy against the x86-64 arena in the golden
# lockstep game (its transcript byte for byte, tests/e2e/arena_e2e.py), and beside the x86-64
# zephy in the same scripted worlds (every console and WIND line alike,
# tests/e2e/same_decisions_e2e.py). The whole arena is built too, on the target's zlib, zstd
# and SQLite unpacked from Debian's packages (scripts/target_libraries.sh), and plays a fast
# tournament whose files (results, games, replay, page and chart) must be the x86-64 arena's
# byte for byte.
#
# Usage: scripts/cross_check.sh [--prepare | --build-only] [NATIVE_BUILD]
#   --prepare: only the packages and the targets' libraries (CI gets them with its other
#   packages, so that nothing else is downloading or installing while the suite runs);
#   --build-only: only that and the targets' builds (CI makes them behind the suite, which
#   needs the x86-64 build the checks compare with).
#   NATIVE_BUILD: the x86-64 build whose arena and zephy the others are held to (default
#   `build`, as scripts/test.sh leaves it; its two programs are built if missing).
#   CROSS_TRIPLETS="aarch64-linux-gnu s390x-linux-gnu" picks the targets, and
#   CROSS_ARENA_TRIPLETS those of them that build the whole arena.
set -euo pipefail
cd "$(dirname "$0")/.."
part=all
case ${1:-} in
  --prepare) part=prepare && shift ;;
  --build-only) part=build && shift ;;
esac
native=${1:-build}
read -r -a triplets <<<"${CROSS_TRIPLETS:-aarch64-linux-gnu i686-linux-gnu s390x-linux-gnu}"
read -r -a arena_triplets <<<"${CROSS_ARENA_TRIPLETS-${triplets[*]}}"
whole_arena() {  # whole_arena TRIPLET: whether that target builds the whole arena
  local t
  for t in "${arena_triplets[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}
debian_arch() {  # the Debian architecture of a triplet
  case $1 in
    aarch64-*) echo arm64 ;;
    i686-* | i586-* | i386-*) echo i386 ;;
    x86_64-*) echo amd64 ;;
    powerpc64le-*) echo ppc64el ;;
    arm-*hf) echo armhf ;;
    *) echo "${1%%-*}" ;;
  esac
}
packages=(cmake make ninja-build g++ python3 qemu-user-static googletest libboost1.81-dev)
for triplet in "${triplets[@]}"; do packages+=("g++-$triplet"); done
bash scripts/ensure_packages.sh "${packages[@]}"
for triplet in "${triplets[@]}"; do
  if whole_arena "$triplet"; then
    bash scripts/target_libraries.sh "$(debian_arch "$triplet")" "build-cross/$triplet/libraries"
  fi
done
[ "$part" = prepare ] && exit 0
jobs=$(nproc)
part_from=$SECONDS
took() {
  echo "== cross: $1: $((SECONDS - part_from)) s =="
  part_from=$SECONDS
}

if [ "$part" = all ] && { [ ! -x "$native/arena/arena" ] || [ ! -x "$native/driver/zephy" ]; }; then
  bash scripts/ensure_packages.sh libcli11-dev nlohmann-json3-dev zlib1g-dev libsqlite3-dev libzstd-dev
  [ -f "$native/CMakeCache.txt" ] || bash scripts/configure.sh "$native" -DZEPHY_WERROR=ON -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF >/dev/null
  cmake --build "$native" -j "$jobs" --target arena zephy
  took "the x86-64 arena and zephy"
fi

# Only what the checks need, at -O2 as the native build (without its -g), a few sources to a
# compiler run (CMake's unity build: half the processor time).
for triplet in "${triplets[@]}"; do
  folder=build-cross/$triplet
  targets=(zephy seeded_game_check numbers_tests)
  whole=(-DZEPHY_CROSS_ARENA=OFF)
  if whole_arena "$triplet"; then
    whole=(-DZEPHY_CROSS_ARENA=ON "-DZEPHY_CROSS_LIBRARIES=$(realpath "$folder/libraries")")
    targets+=(arena)
  fi
  bash scripts/configure.sh "$folder" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DZEPHY_CROSS_TRIPLET="$triplet" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DZEPHY_WERROR=ON -DZEPHY_BENCH=OFF \
    "${whole[@]}" -DCMAKE_UNITY_BUILD=ON >/dev/null
  cmake --build "$folder" -j "$jobs" --target "${targets[@]}" >"$folder/build.log" 2>&1 ||
    { tail -n 60 "$folder/build.log"; echo "cross: the $triplet build failed (its log: $folder/build.log)"; exit 1; }
  if ! grep -q '^ZEPHY_QEMU:FILEPATH=/' "$folder/CMakeCache.txt"; then
    echo "cross: no qemu for $triplet (Debian: qemu-user-static)"
    exit 1
  fi
  took "the $triplet build"
done
[ "$part" = build ] && exit 0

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
# A fast tournament's files, by the x86-64 arena and by the target's under qemu. One thread:
# the games are the same on any number, and qemu-user here hangs in a guest's second thread.
tournament=(--fast --games 4 --decisions 200 --threads 1 --seed 3 --results res.json --replay . --replay-seeds 3)
tournament_alike() {  # tournament_alike TRIPLET RUNNER
  local folder=build-cross/$1 mine theirs file
  mine=$folder/tournament/x86-64
  theirs=$folder/tournament/$1
  rm -rf "$mine" "$theirs"
  mkdir -p "$mine" "$theirs"
  local native_arena target_arena
  native_arena=$(realpath "$native/arena/arena")
  target_arena=$(realpath "$folder/arena/arena")
  (cd "$mine" && "$native_arena" "${tournament[@]}" >out.txt 2>&1)
  # shellcheck disable=SC2086 # the runner is a command and its arguments
  (cd "$theirs" && $2 "$target_arena" "${tournament[@]}" >out.txt 2>&1)
  for file in "$mine"/*; do
    cmp "$file" "$theirs/${file##*/}" || return 1
  done
  echo "ok: a fast tournament's $(find "$mine" -type f | wc -l) files alike"
}
against_x86_64() {  # against_x86_64 TRIPLET: both games of that target's zephy, and its arena's tournament
  local folder=build-cross/$1 runner
  runner="$(sed -n 's/^ZEPHY_QEMU:FILEPATH=//p' "$folder/CMakeCache.txt") -L /usr/$1"
  if whole_arena "$1"; then
    local libraries
    libraries=$(realpath "$folder/libraries")
    runner+=" -E LD_LIBRARY_PATH=$libraries/usr/lib/$1:$libraries/lib/$1"
  fi
  "${own_network[@]}" python3 tests/e2e/arena_e2e.py --arena "$native/arena/arena" --player "$folder/driver/zephy" \
    --runner "$runner" --golden "$golden" &&
    "${own_network[@]}" python3 tests/e2e/same_decisions_e2e.py --linux "$native/driver/zephy" \
      --windows "$folder/driver/zephy" --runner "$runner" &&
    { ! whole_arena "$1" || tournament_alike "$1" "$runner"; }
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
