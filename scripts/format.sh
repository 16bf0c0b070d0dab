#!/usr/bin/env bash
# Checks the house style (clang-format) on every C++ source, and that the layers look only down
# (scripts/layers.sh); --fix rewrites the style in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = --fix ]; then clang-format -i "${files[@]}"; else clang-format --dry-run --Werror "${files[@]}"; fi
"$top/scripts/layers.sh"
