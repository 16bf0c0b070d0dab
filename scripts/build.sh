#!/usr/bin/env bash
# Configures and builds. QX_SANITIZE=1 gives the ASan+UBSan build in build-asan/, QX_ARCH=i386
# the 32-bit build in build-i386/, QX_BUILD_TYPE=Debug a Debug build in build-debug/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/build-config.sh"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$qx_dir" -DCMAKE_BUILD_TYPE="$qx_type" "${qx_flags[@]}" ${QX_CMAKE_ARGS:-} >/dev/null
cmake --build "$qx_dir" -j "$(nproc)"
