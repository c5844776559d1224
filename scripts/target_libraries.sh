#!/usr/bin/env bash
# The arena's libraries for another processor (zlib, zstd, SQLite, with their headers),
# unpacked from Debian's packages for that architecture into a folder of their own, for a
# cross build to link with and qemu to run with (cmake/linux-cross.cmake's
# ZEPHY_CROSS_LIBRARIES). Unpacked, not installed: multiarch installs a foreign library only
# beside the very same version of the machine's C library, and the archive's architectures
# are not always updated together.
# Usage: scripts/target_libraries.sh DEBIAN_ARCHITECTURE FOLDER
set -euo pipefail
arch=$1
folder=$2
packages=(zlib1g zlib1g-dev libzstd1 libzstd-dev libsqlite3-0 libsqlite3-dev)
[ -f "$folder/unpacked" ] && [ "$(cat "$folder/unpacked")" = "${packages[*]}" ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx "$arch"; then
  "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
fi
rm -rf "$folder"
mkdir -p "$folder/debs"
download() { (cd "$folder/debs" && apt-get download -qq "${packages[@]/%/:$arch}") 2>"$folder/download.log"; }
# The architecture's package lists may be missing or old: read again once.
download || { "${sudo_cmd[@]}" apt-get update -qq && download; } ||
  { cat "$folder/download.log" >&2; exit 1; }
for deb in "$folder"/debs/*.deb; do dpkg-deb -x "$deb" "$folder"; done
# The packages' links to absolute paths (libz.so -> /lib/<triplet>/libz.so.1) are made to
# point into the folder.
find "$folder" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
  ln -sfn "$(realpath -m "$folder")$(readlink "$link")" "$link"
done
rm -rf "$folder/debs"
echo "${packages[*]}" >"$folder/unpacked"
