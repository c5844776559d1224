#!/usr/bin/env bash
# Tests the release packages of scripts/package.sh as a user gets them:
#  - the .deb installed with dpkg -i on a clean Debian 12 (a copy of a cached debootstrap
#    root, chroot), then a fast tournament and a real game of zephy against the arena there;
#  - the Windows .zip unpacked and its play.cmd run under Wine's cmd.exe: a real game of
#    zephy.exe against arena.exe, its replay, page and results.
# Usage: bash tests/packages/packages_test.sh [PACKAGE...]
#   e.g. bash tests/packages/packages_test.sh $(bash scripts/package.sh)
# With no package given, it runs scripts/package.sh first. Needs root (chroot, namespaces).
# Every game runs in a network namespace of its own, so that a test elsewhere on this machine
# holding port 1986 or 1987 can neither disturb it nor be disturbed, and in a process
# namespace of its own, so that nothing it started outlives it.
# Ends with 'N passed, N failed' and exits non-zero if anything failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "packages_test: needs root (chroot, mount and network namespaces)" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  if ! made=$(bash "$repo/scripts/package.sh"); then
    echo "packages_test: scripts/package.sh failed" >&2
    exit 1
  fi
  mapfile -t packages <<<"$made"
else
  packages=("$@")
fi
deb='' zip=''
for package in "${packages[@]}"; do
  case $package in
    *.deb) deb=$package ;;
    *.zip) zip=$package ;;
    *) echo "packages_test: not a package this test knows: $package" >&2; exit 1 ;;
  esac
done
if [ -z "$deb" ] && [ -z "$zip" ]; then
  echo "packages_test: no package to test" >&2
  exit 1
fi
bash "$repo/scripts/ensure_packages.sh" debootstrap unzip file wine64 wine32:i386 binutils-mingw-w64-x86-64 python3 iproute2 util-linux >&2

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $*"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $*"; }
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else not_ok "$what"; fi
}
# The lines 'ok - ...' and 'not ok - ...' that a stage run in a namespace printed, counted
# here; any other line is shown as it is.
count_stage() {
  local line
  while IFS= read -r line; do
    case $line in
      "ok - "*) passed=$((passed + 1)); echo "$line" ;;
      "not ok - "*) failed=$((failed + 1)); echo "$line" ;;
      *) echo "    $line" ;;
    esac
  done <"$1"
}

work=$(mktemp -d /var/tmp/zephy-packages-test.XXXXXX)
summed_up=
cleanup() {
  local status=$?
  if [ -z "$summed_up" ]; then
    echo "not ok - the test itself stopped early (status $status), after the lines above"
    echo "packages: $passed passed, $((failed + 1)) failed"
  fi
  # The namespaces' mounts went with them; this only guards against a leftover, and
  # --one-file-system keeps rm from ever crossing into a mounted file system.
  local mounted
  mounted=$(awk -v w="$work" 'index($2, w) == 1 {print $2}' /proc/self/mounts | sort -r)
  [ -z "$mounted" ] || printf '%s\n' "$mounted" | xargs -r -n 1 umount -l
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
started=$SECONDS

# ---------------------------------------------------------------------------------------
test_deb() {
  echo "# the .deb: $deb"
  local name version depends contents
  check "the .deb is a Debian package" sh -c 'dpkg-deb --info "$1" >/dev/null' sh "$deb"
  name=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  depends=$(dpkg-deb -f "$deb" Depends)
  check "the .deb is named zephy (it is '$name')" test "$name" = zephy
  check "the .deb has the project's version (it has '$version')" \
    grep -q "project(zephy VERSION $version " "$repo/CMakeLists.txt"
  echo "    Depends: $depends"
  contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  local path
  for path in ./usr/bin/arena ./usr/bin/zephy ./usr/share/doc/zephy/README.md; do
    check "the .deb holds $path" grep -qx -- "$path" <<<"$contents"
  done
  for path in "$repo"/docs/*.md; do
    check "the .deb holds docs/$(basename "$path")" grep -qx -- "./usr/share/doc/zephy/docs/$(basename "$path")" <<<"$contents"
  done

  local base root
  if ! base=$(bash "$here/bookworm_root.sh"); then
    not_ok "a clean Debian 12 root for the .deb (debootstrap)"
    return
  fi
  root=$work/bookworm
  local copy_start=$SECONDS
  cp -a "$base" "$root"
  echo "    a fresh copy of $base in $((SECONDS - copy_start)) s"
  cp "$deb" "$root/tmp/zephy.deb"
  printf '%s\n' "$depends" >"$root/tmp/depends"
  # apt-get, if it has to fetch missing dependencies, finds the mirror's name as here.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

  # Installing, with the network (apt-get -f install only runs if dpkg -i left
  # dependencies missing; the test says so).
  cat >"$root/tmp/install.sh" <<'EOF'
set -u
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin
if dpkg -i /tmp/zephy.deb >/tmp/dpkg.log 2>&1; then
  echo "ok - dpkg -i of the .deb on a clean Debian 12, which has all its dependencies"
else
  # A dependency a clean system lacks is no fault of the package, as long as apt brings it.
  cat /tmp/dpkg.log
  echo "dpkg -i left the .deb unconfigured; apt-get -f install -y fetches what it declared"
  if apt-get update -qq >/tmp/apt.log 2>&1 && apt-get -f install -y -qq >>/tmp/apt.log 2>&1; then
    echo "ok - apt-get -f install brought the .deb's declared dependencies"
  else
    tail -n 20 /tmp/apt.log
    echo "not ok - apt-get -f install of the .deb's declared dependencies"
  fi
fi
if [ "$(dpkg-query -W -f='${Status}' zephy 2>/dev/null)" = "install ok installed" ]; then
  echo "ok - zephy is installed"
else
  echo "not ok - zephy is installed"
fi
for file in /usr/bin/arena /usr/bin/zephy /usr/share/doc/zephy/README.md /usr/share/doc/zephy/docs/game.md; do
  if [ -s "$file" ]; then echo "ok - $file is there"; else echo "not ok - $file is there"; fi
done
# Every shared library the programs load comes from a package the .deb depends on: the
# system had them anyway, but the next one might not.
for program in /usr/bin/arena /usr/bin/zephy; do
  for lib in $(ldd "$program" | awk '$2 == "=>" {print $3} $1 ~ /^\// {print $1}'); do
    owner=
    for candidate in "$lib" "$(readlink -f "$lib")" "${lib#/usr}" "/usr$lib"; do
      owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -n "$owner" ] && tr ',|' '\n\n' </tmp/depends | sed 's/(.*//; s/ //g' | grep -qx "$owner"; then
      echo "ok - $program's $lib comes from $owner, which the .deb depends on"
    else
      echo "not ok - $program's $lib comes from ${owner:-no package}, which the .deb does not depend on"
    fi
  done
done
EOF
  # A mount namespace of its own: /proc mounted in the copy goes away with the namespace,
  # whatever happens to this script.
  timeout -k 5 300 unshare --mount --pid --fork --kill-child \
    sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" /bin/bash /tmp/install.sh' sh "$root" \
    >"$work/deb-install.out" 2>&1 || echo "not ok - the install stage ended with status $?" >>"$work/deb-install.out"
  count_stage "$work/deb-install.out"

  # Playing, without the network: loopback only.
  cat >"$root/tmp/play.sh" <<'EOF'
set -u
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
cd /tmp
if arena --fast --games 10 >/tmp/fast.log 2>&1 && grep -q "^zephy (contestant)" /tmp/fast.log; then
  echo "ok - arena --fast --games 10"
else
  tail -n 20 /tmp/fast.log
  echo "not ok - arena --fast --games 10"
fi

arena --seed 7 --duration 10 --time-scale 10 --wait-players 1 --replay /tmp/r.jsonl --results /tmp/results.json \
  >/tmp/arena.log 2>&1 &
arena_pid=$!
for _ in $(seq 1 100); do
  grep -q "^arena: listening" /tmp/arena.log && break
  kill -0 "$arena_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q "^arena: listening" /tmp/arena.log; then
  echo "ok - the arena listens"
  timeout 60 zephy >/tmp/zephy.log 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then echo "ok - zephy played and left (status 0)"; else
    tail -n 20 /tmp/zephy.log
    echo "not ok - zephy played and left (status $status)"
  fi
else
  cat /tmp/arena.log
  echo "not ok - the arena listens"
  kill "$arena_pid" 2>/dev/null
fi
wait "$arena_pid"
status=$?
if [ "$status" -eq 0 ]; then echo "ok - the arena's game ended with status 0"; else
  tail -n 20 /tmp/arena.log
  echo "not ok - the arena's game ended with status $status"
fi
for file in /tmp/r.jsonl /tmp/r.html /tmp/r.svg /tmp/results.json; do
  if [ -s "$file" ]; then echo "ok - the game wrote $file"; else echo "not ok - the game wrote $file"; fi
done
if grep -q '"name": "zephy"' /tmp/results.json 2>/dev/null; then
  echo "ok - the results name zephy"
else
  echo "not ok - the results name zephy"
fi
# The viewer: the arena makes a replay's page again on its own.
rm -f /tmp/r.html
if arena --view /tmp/r.jsonl >/tmp/view.log 2>&1 && [ -s /tmp/r.html ]; then
  echo "ok - arena --view wrote the replay's page again"
else
  cat /tmp/view.log
  echo "not ok - arena --view wrote the replay's page again"
fi
EOF
  timeout -k 5 300 unshare --mount --pid --net --fork --kill-child \
    sh -c 'ip link set lo up && mount -t proc proc "$1/proc" && exec chroot "$1" /bin/bash /tmp/play.sh' sh "$root" \
    >"$work/deb-play.out" 2>&1 || echo "not ok - the play stage ended with status $?" >>"$work/deb-play.out"
  count_stage "$work/deb-play.out"
}

# ---------------------------------------------------------------------------------------
test_zip() {
  echo "# the .zip: $zip"
  local listing top
  if ! listing=$(unzip -Z1 "$zip"); then
    not_ok "the .zip can be listed"
    return
  fi
  top=$(head -n 1 <<<"$listing" | cut -d/ -f1)
  local entry
  for entry in arena.exe zephy.exe zephy32.exe play.cmd README.md; do
    check "the .zip holds $top/$entry" grep -qx -- "$top/$entry" <<<"$listing"
  done
  for entry in "$repo"/docs/*.md; do
    check "the .zip holds $top/docs/$(basename "$entry")" grep -qx -- "$top/docs/$(basename "$entry")" <<<"$listing"
  done

  local dir=$work/zip
  mkdir -p "$dir"
  if ! unzip -q "$zip" -d "$dir"; then
    not_ok "the .zip unpacks"
    return
  fi
  dir=$dir/$top
  # cmd.exe misreads labels in a batch file with bare LF line endings.
  check "play.cmd has CRLF line endings only" \
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(d.count(b"\n") != d.count(b"\r\n") or not d)' "$dir/play.cmd"
  # MinGW's runtime DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) and
  # zlib1.dll are on no Windows machine: each program must be whole in itself.
  local exe dlls
  for exe in arena.exe zephy.exe zephy32.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ' || true)
    echo "    $exe imports: $dlls"
    if [ "$exe" = zephy32.exe ]; then
      check "$exe is a 32-bit Windows program" sh -c 'file -b "$1" | grep -q "PE32 executable.*Intel 80386"' sh "$dir/$exe"
    else
      check "$exe is a 64-bit Windows program" sh -c 'file -b "$1" | grep -q "PE32+ executable.*x86-64"' sh "$dir/$exe"
    fi
    check "$exe needs no DLL but Windows' own" sh -c '[ -n "$1" ] && ! printf "%s\n" $1 | grep -qiE "^(lib.*|zlib1)\.dll$"' sh "$dlls"
  done

  local wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64
  [ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
  # A Wine prefix of this run's own (some 6 s to make), so that no earlier run, and no
  # wineserver of anyone else's, is in the way. DISPLAY unset: nothing opens a window.
  cat >"$work/wine.sh" <<'EOF'
set -u
ip link set lo up
cd "$DIR"
export WINEPREFIX=$WORK/wineprefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
if "$WINE" arena.exe --fast --games 10 >"$WORK/fast.log" 2>&1 && grep -q "^zephy (contestant)" "$WORK/fast.log"; then
  echo "ok - arena.exe --fast --games 10 under Wine"
else
  tail -n 20 "$WORK/fast.log"
  echo "not ok - arena.exe --fast --games 10 under Wine"
fi
# play.cmd's game, with zephy.exe and again (shorter) with the 32-bit zephy32.exe.
play() {  # play SEED DURATION ZEPHY_EXE
  local seed=$1 exe=$3 status file
  SEED=$seed DURATION=$2 ZEPHY_EXE=$exe ZEPHY_NO_BROWSER=1 timeout 120 "$WINE" cmd /c play.cmd >"$WORK/play-$seed.log" 2>&1
  status=$?
  sed 's/\r$//' "$WORK/play-$seed.log"
  if [ "$status" -eq 0 ]; then echo "ok - play.cmd with $exe under Wine's cmd.exe ended with status 0"; else
    echo "not ok - play.cmd with $exe under Wine's cmd.exe ended with status $status"
  fi
  for file in out/replay-$seed.jsonl out/replay-$seed.html out/replay-$seed.svg out/results-$seed.json out/arena-$seed.log out/zephy-$seed.log; do
    if [ -s "$file" ]; then echo "ok - play.cmd's game wrote $file"; else echo "not ok - play.cmd's game wrote $file"; fi
  done
  if python3 - out/results-$seed.json <<'PY'
import json, sys
players = json.load(open(sys.argv[1]))["players"]
sys.exit(not any(p["name"] == "zephy" and p["kind"] == "network" for p in players))
PY
  then echo "ok - the results name $exe's zephy, played over the network"; else
    echo "not ok - the results name $exe's zephy, played over the network"
  fi
  if grep -q "^arena: game over" out/arena-$seed.log 2>/dev/null; then echo "ok - the arena played the game to its end"; else
    echo "not ok - the arena played the game to its end"
  fi
}
play 7 10 zephy.exe
play 8 5 zephy32.exe
# Before the namespace ends, so that the wineserver leaves no socket behind.
timeout 20 "$WINESERVER" -w || "$WINESERVER" -k
EOF
  DIR=$dir WORK=$work WINE=$wine WINESERVER=$wineserver \
    timeout -k 5 300 unshare --mount --pid --net --fork --kill-child --mount-proc bash "$work/wine.sh" \
    >"$work/zip.out" 2>&1 || echo "not ok - the Wine stage ended with status $?" >>"$work/zip.out"
  count_stage "$work/zip.out"
}

if [ -n "$deb" ]; then
  deb_start=$SECONDS
  test_deb
  echo "# the .deb's tests took $((SECONDS - deb_start)) s"
fi
if [ -n "$zip" ]; then
  zip_start=$SECONDS
  test_zip
  echo "# the .zip's tests took $((SECONDS - zip_start)) s"
fi
echo "# $((SECONDS - started)) s in all"
summed_up=yes
echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
