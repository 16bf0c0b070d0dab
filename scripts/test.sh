#!/usr/bin/env bash
# Set-up, build and every test. QX_SANITIZE=1 runs them under ASan+UBSan, QX_ARCH=i386 in the
# 32-bit build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
. "$top/scripts/build-config.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$qx_dir" -j "$(nproc)" --output-on-failure --timeout 300
