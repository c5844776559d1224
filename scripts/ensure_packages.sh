#!/usr/bin/env bash
# Installs whichever of the given Debian packages are missing (needs root, or sudo); one
# given as PACKAGE:ARCHITECTURE (wine32:i386) adds that architecture to dpkg's. Another
# package manager at work (a fresh machine still installing its own) is waited for, up to
# ten minutes.
set -euo pipefail
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
patience=600
architectures=$({ dpkg --print-architecture; dpkg --print-foreign-architectures; })
for package in "${missing[@]}"; do
  case $package in
    *:*) grep -qx "${package##*:}" <<<"$architectures" || {
      "${sudo_cmd[@]}" dpkg --add-architecture "${package##*:}"
      architectures+=$'\n'"${package##*:}"
    } ;;
  esac
done
# dpkg's lock is waited for by apt itself; the package lists' lock, which `apt-get update`
# does not wait for, is tried again every few seconds.
apt_get() { "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$patience" "$@"; }
update() {
  local until=$((SECONDS + patience)) errors
  errors=$(mktemp)
  until apt_get update -qq 2>"$errors"; do
    if ! grep -q "Could not get lock" "$errors" || [ "$SECONDS" -ge "$until" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    sleep 3
  done
  cat "$errors" >&2
  rm -f "$errors"
}
update
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
