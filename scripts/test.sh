#!/usr/bin/env bash
# Set-up, build and every test. QX_SANITIZE=1 runs them under ASan+UBSan.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
if [ "${QX_SANITIZE:-0}" = 1 ]; then dir=${QX_BUILD_DIR:-$top/build-asan}; else dir=${QX_BUILD_DIR:-$top/build}; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300
