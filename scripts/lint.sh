#!/usr/bin/env bash
# Checks the C++ sources: their layout against .clang-format, then clang-tidy (.clang-tidy)
# over the project's .cpp files in a build's compile_commands.json, on every core.
# Any finding fails the run (both stages always run, so one run shows everything).
# LINT_BUILD_DIR picks the build folder it configures (build-lint by default).
# About 2 minutes on 2 cores, nearly all of it clang-tidy.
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
# A unity build's compilation database: clang-tidy reads each unit, a few of the project's
# sources with the headers they share, once. Its checks walk the whole syntax tree, system
# headers and all, so a file at a time costs about two and a half times as much (some 720
# processor-seconds against 290). Configuring is enough: the units and the one generated
# header (the viewer page) are written then.
bash scripts/configure.sh "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=ON -DZEPHY_TESTS=ON \
  -DZEPHY_BENCH=ON >/dev/null
folders='driver|link|steering|platform|game|arena|kits|tests|bench|fuzz'
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
# The project's settings (.clang-tidy, as one YAML document) wherever the build folder lies,
# not only beside the sources it names; the sources' findings are reported
# as a header's would be (the units include them), and a unit's own includes of .cpp files
# are the unity build's, not a fault. The fuzz targets build only with clang and
# -DZEPHY_FUZZ=ON, so they are not in this build.
"$tidy" -p "$build" -j "$(nproc)" -quiet -config "$(sed '/^---$/d; /^[.][.][.]$/d' .clang-tidy)" -checks=-bugprone-suspicious-include \
  -header-filter "/($folders)/.*\.(h|cpp)\$" "^$(cd "$build" && pwd -P)/.*/Unity/unity_[0-9]+_cxx\.cxx\$" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "lint: findings above"
  exit 1
fi
echo "lint: clean"
