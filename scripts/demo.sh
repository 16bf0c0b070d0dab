#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, start the simulated scanner
# on a loopback address, write the scanner settings, scan its pages with the stand-in host and
# examples/scan.lua, and stop the scanner again. Reads nothing from standard input.
#
#   scripts/demo.sh            pages land in demo-pages/ at the top of the work tree
#   QX_DEMO_OUT=DIR            another folder for the pages
#   QX_DEMO_ADDRESS=127.x.y.z  another loopback address (port 9400)
#   QX_BUILD_DIR=DIR           another build folder (default build/)
#   QX_DEMO_PLAIN=1            a scanner that asks for no key exchange
set -euo pipefail
exec </dev/null
top=$(cd "$(dirname "$0")/.." && pwd)
out=${QX_DEMO_OUT:-$top/demo-pages}
address=${QX_DEMO_ADDRESS:-127.0.94.1}
build=${QX_BUILD_DIR:-$top/build}
export QX_BUILD_DIR=$build

"$top/scripts/build.sh"

find_program() {
  local name=$1 found
  found=$(find "$build" -name "$name" -type f -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1)
  [ -n "$found" ] || { echo "demo: $name was not built in $build" >&2; exit 1; }
  echo "$found"
}
sim=$(find_program qorix-sim)
host=$(find_program qorix-host)

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_sim EXIT

# Two letter-sized test charts at 100 dpi, in blocks of 64 KiB. The scanner asks for the key
# exchange, so every block arrives encrypted and the plug-in decrypts it (QX_DEMO_PLAIN=1: not).
secure=(--secure)
[ "${QX_DEMO_PLAIN:-0}" = 1 ] && secure=()
"$sim" --address "$address" --port 9400 "${secure[@]}" --page chart:850x1100 --page chart:850x1100 --block 64K \
  --ready-file "$work/ready" --log "$work/requests.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -f "$work/ready" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$work/ready" ]; then
  echo "demo: the simulated scanner did not start:" >&2
  cat "$work/sim.out" >&2
  exit 1
fi
echo "simulated scanner on $(cat "$work/ready")"

# The scanner settings, where the plug-in looks for them (HKEY_CURRENT_USER first).
cat >"$work/qorix.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]
"ProductName"="QORIX simulated scanner"
"MFG"="qorix-sim"
"ConnectionType"=dword:00000001
"Address"="$address"
REG

mkdir -p "$out"
rm -f "$out"/page-*.pnm
QX_REGISTRY_FILE="$work/qorix.reg" "$host" "$top/examples/scan.lua" "$out"
echo "the scanned pages are in $out:"
ls -l "$out"
