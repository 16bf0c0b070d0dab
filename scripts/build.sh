#!/usr/bin/env bash
# Configures and builds. QX_SANITIZE=1 gives the ASan+UBSan build in build-asan/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
if [ "${QX_SANITIZE:-0}" = 1 ]; then
  dir=${QX_BUILD_DIR:-$top/build-asan}; flags=(-DQX_SANITIZE=ON -DQX_BENCH=OFF)
else
  dir=${QX_BUILD_DIR:-$top/build}; flags=()
fi
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE="${QX_BUILD_TYPE:-RelWithDebInfo}" "${flags[@]}" ${QX_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir" -j "$(nproc)"
