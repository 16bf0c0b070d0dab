#!/usr/bin/env bash
# Set-up, build and every test. QX_SANITIZE=1 runs them under ASan+UBSan, QX_ARCH=i386 in the
# 32-bit build, QX_BUILD_TYPE=Debug in a Debug build. Ends with a line that counts the
# conformance tests that skipped for want of their vector files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
. "$top/scripts/build-config.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$qx_dir" -j "$(nproc)" --output-on-failure --timeout 300 || status=$?

# A skipped conformance test starts its message with this (tests/quandril/support/VectorFolder.h).
mark='conformance vectors not found: '
log=$qx_dir/Testing/Temporary/LastTest.log
skipped=$(grep -c "^$mark" "$log" 2>/dev/null || true)
if [ "${skipped:-0}" -gt 0 ]; then
  why=$(grep -m 1 "^$mark" "$log" | cut -c $((${#mark} + 1))-)
  echo "$skipped conformance tests did not run: $why (README.md, \"Conformance vectors\", says where to get them)"
fi
exit $status
