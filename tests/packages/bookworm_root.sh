#!/usr/bin/env bash
# Prints the path of a minimal Debian 12 (bookworm) root, made with debootstrap the first
# time and kept in a cache outside the work tree, so that later runs only copy it.
# ZEPHY_DEBOOTSTRAP_CACHE: the cache folder (/var/cache/zephy-debootstrap);
# ZEPHY_DEBIAN_MIRROR: the mirror (by default the one apt here uses for Debian itself).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ZEPHY_DEBOOTSTRAP_CACHE:-/var/cache/zephy-debootstrap}
arch=$(dpkg --print-architecture)
root=$cache/bookworm-minbase-$arch

if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

# The mirror apt already uses for Debian, so that a machine behind a local mirror or proxy
# needs nothing more; the security archive is not a full mirror.
default_mirror() {
  local uri
  uri=$(grep -rhoE '^(deb[[:space:]]+(\[[^]]*\][[:space:]]+)?|URIs:[[:space:]]*)[a-z]+://[^[:space:]]+' \
          /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | grep -oE '[a-z]+://[^[:space:]]+' | grep -vE 'security|updates' | grep -E '/debian/?$' | head -n 1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}
mirror=${ZEPHY_DEBIAN_MIRROR:-$(default_mirror)}
mirror=${mirror%/}
proxy=$(apt-config dump 2>/dev/null | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p' | head -n 1)
if [ -n "$proxy" ]; then export http_proxy=$proxy; fi

bash "$here/../../scripts/ensure_packages.sh" debootstrap wget debian-archive-keyring >&2

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
# Another run may have made it while this one waited for the lock.
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
if ! wget -q -O /dev/null "$mirror/dists/bookworm/Release"; then
  echo "bookworm_root: the Debian mirror $mirror cannot be reached (set ZEPHY_DEBIAN_MIRROR)" >&2
  exit 1
fi
echo "bookworm_root: making a minimal bookworm root from $mirror in $root (once; about a minute)" >&2
# Made beside the cache and renamed when whole, so that an interrupted debootstrap is never
# taken for a finished one.
partial=$root.partial
rm -rf --one-file-system "$partial"
if ! debootstrap --variant=minbase --arch="$arch" bookworm "$partial" "$mirror" >"$cache/debootstrap.log" 2>&1; then
  tail -n 30 "$cache/debootstrap.log" >&2
  echo "bookworm_root: debootstrap failed; its log: $cache/debootstrap.log" >&2
  exit 1
fi
# Each test copies the root: the downloaded packages would only make every copy bigger.
rm -rf "$partial"/var/cache/apt/archives/*.deb
touch "$partial/.complete"
rm -rf --one-file-system "$root"
mv "$partial" "$root"
echo "$root"
