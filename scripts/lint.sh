#!/usr/bin/env bash
# Checks the C++ sources: their layout against .clang-format, then clang-tidy (.clang-tidy)
# over the project's .cpp files in a build's compile_commands.json, on every core.
# Any finding fails the run (both stages always run, so one run shows everything).
# LINT_BUILD_DIR picks the build folder it configures (build-lint by default).
# About 6 minutes on 2 cores, nearly all of it clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh clang-format clang-tidy cmake make g++ pkg-config libgtest-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev libboost1.81-dev zlib1g-dev libsqlite3-dev libzstd-dev
failed=0

echo "== clang-format =="
# The project's own C++ files, as git knows them (no build folders, no generated headers).
git ls-files -z -- 'driver/*' 'link/*' 'steering/*' 'platform/*' 'game/*' 'arena/*' 'kits/*' 'tests/*' 'bench/*' 'fuzz/*' |
  grep -zE '\.(h|cpp)$' | xargs -0 clang-format --dry-run --Werror || failed=1

echo "== clang-tidy =="
build=${LINT_BUILD_DIR:-build-lint}
# Configuring is enough: the one generated header (the viewer page) is written then.
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZEPHY_TESTS=ON -DZEPHY_BENCH=ON >/dev/null
folders='driver|link|steering|platform|game|arena|kits|tests|bench'
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
# The fuzz targets build only with clang and -DZEPHY_FUZZ=ON, so they are not in this build.
"$tidy" -p "$build" -j "$(nproc)" -quiet "^$(pwd -P)/($folders)/.*\.cpp$" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "lint: findings above"
  exit 1
fi
echo "lint: clean"
