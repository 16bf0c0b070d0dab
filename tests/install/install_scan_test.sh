#!/usr/bin/env bash
# Installs the build into a fresh prefix and scans two pages with what was installed there: the
# host, the plug-in, the simulator, the example script, settings and Debug.ini, with nothing of
# the build folder on any path, run as the README shows it in a cleared environment.
#   install_scan_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
examples=$prefix/share/qorix/examples
for f in bin/qorix-host bin/qorix-sim share/qorix/examples/scan.lua share/qorix/examples/qorix.reg \
  share/qorix/examples/Debug.ini; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
libdir=$(dirname "$(find "$prefix" -name libqorix.so | head -n 1)")
for lib in libqorix.so libvtlog.so libqx_platform.so libiphlpapi.so; do
  [ -f "$libdir/$lib" ] || fail "$lib was not installed beside libqorix.so"
done

# No installed file names the build folder in its search path or resolves a library there.
while IFS= read -r f; do
  if readelf -d "$f" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)' | grep -qF "$build"; then
    fail "$f searches the build folder"
  fi
  if ldd "$f" 2>/dev/null | grep -qF "$build"; then
    fail "$f resolves a library in the build folder"
  fi
  if ldd "$f" 2>/dev/null | grep -q 'not found'; then
    fail "$f misses a library: $(ldd "$f" | grep 'not found')"
  fi
done < <(find "$prefix/bin" "$libdir" -type f \( -name '*.so' -o -perm -u+x \))

# A loopback address of this build's own, so that parallel builds do not meet.
sum=$(printf '%s' "$build" | cksum | cut -d' ' -f1)
address="127.$((sum % 254 + 1)).$(((sum >> 8) % 254 + 1)).77"
"$prefix/bin/qorix-sim" --address "$address" --port 9400 --secure --page chart:80x60 --page chart:80x60 \
  --block 4K --ready-file "$work/ready" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do
  [ -f "$work/ready" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
[ -f "$work/ready" ] || fail "the installed simulator did not start: $(cat "$work/sim.out")"

sed "s/127\.0\.0\.1/$address/" "$examples/qorix.reg" >"$work/qorix.reg"
mkdir "$work/pages"
cd "$work"
cp "$examples/Debug.ini" .
keep=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -n "${!v:-}" ] && keep+=("$v=${!v}")
done
env -i PATH=/usr/bin:/bin HOME="$work" "${keep[@]}" QX_REGISTRY_FILE="$work/qorix.reg" QX_HOST_EXE="$PWD/qorix-host" \
  "$prefix/bin/qorix-host" "$examples/scan.lua" pages </dev/null >"$work/host.out" 2>&1 ||
  fail "the installed host failed: $(cat "$work/host.out")"
for page in page-001.pnm page-002.pnm; do
  [ -s "$work/pages/$page" ] || fail "$page was not written: $(cat "$work/host.out")"
done
head -c 2 "$work/pages/page-001.pnm" | grep -q P6 || fail "page-001.pnm is not the simulator's chart"
# Debug.ini was read from the folder that QX_HOST_EXE names, and the log written there.
grep -q ' VF_QORIX_SDK: ' VFTest.log 2>/dev/null || fail "the scan wrote no VF_QORIX_SDK line to $PWD/VFTest.log"
[ -z "$(find "$prefix" -newer "$work/ready" -type f)" ] || fail "the host wrote into the prefix: $(find "$prefix" -newer "$work/ready" -type f)"
echo "install test: two pages scanned from $prefix"
