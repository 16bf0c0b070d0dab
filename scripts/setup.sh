#!/usr/bin/env bash
# Installs every Debian package the project needs (scripts/packages.txt, and with QX_ARCH=i386
# scripts/packages-i386.txt, adding that architecture to dpkg first). Safe to run again: it only
# calls dpkg and apt-get when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
foreign=${QX_ARCH:-}
if [ -n "$foreign" ]; then
  [ -f "$here/packages-$foreign.txt" ] || { echo "QX_ARCH: no package list for '$foreign'" >&2; exit 2; }
  lists+=("$here/packages-$foreign.txt")
fi
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d')
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  "${sudo_cmd[@]}" dpkg --add-architecture "$foreign"
fi
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
