#!/usr/bin/env bash
# The main job. Until the plug-in and the host exist this only builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
echo "the plug-in and the stand-in host are not built yet: build only"
