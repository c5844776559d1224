#!/usr/bin/env bash
# Builds zephy and runs it against the game server on 127.0.0.1:1986.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh cmake make g++
cmake -S . -B build -DZEPHY_TESTS=OFF -DZEPHY_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target zephy >/dev/null
exec ./build/driver/zephy
