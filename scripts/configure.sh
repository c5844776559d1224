#!/usr/bin/env bash
# Configures a build folder with CMake: a new one for Ninja, an existing one for the
# generator it was made with (CMake takes no other). Ninja starts compiling a library's
# sources while the libraries it links are still being made, which keeps every core busy
# with the unity builds' few large units; make's builds go library by library.
# Usage: scripts/configure.sh BUILD_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
build=$1
shift
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
exec cmake --no-warn-unused-cli "${generator[@]}" -S "$(dirname "$0")/.." -B "$build" "$@"
