#!/usr/bin/env bash
# Checks that the layers look only down: each folder may include headers of the folders listed
# for it (its own included), and only platform/ includes the operating system's own headers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

ours='platform|framework|transport|quandril|trisk|qorix|plugin|program|Include'
# folder: the project folders its files may include
declare -A allowed=(
  [platform]='platform'
  [framework]='platform|framework'
  [transport]='platform|framework|transport'
  [quandril]='platform|quandril'
  [trisk]='platform|framework|quandril|trisk'
  [qorix]='platform|framework|transport|quandril|trisk|qorix'
  [plugin]="$ours"
  [program]="$ours"
  [Include]="$ours"
)
# System headers that only the platform layer may include.
system='unistd\.h|pthread\.h|netdb\.h|ifaddrs\.h|poll\.h|dlfcn\.h|fcntl\.h|signal\.h|termios\.h|semaphore\.h|sched\.h|(sys|netinet|arpa|net|linux)/[^>]*'

bad=0
for folder in "${!allowed[@]}"; do
  mapfile -t files < <(git ls-files "$folder/*.cpp" "$folder/*.h" "$folder/*.c")
  [ ${#files[@]} -eq 0 ] && continue
  while IFS= read -r hit; do
    echo "layers: $hit includes a folder that $folder/ may not use" >&2
    bad=1
  done < <(grep -HnE "^\s*#\s*include\s+\"($ours)/" "${files[@]}" | grep -vE "#\s*include\s+\"(${allowed[$folder]})/" || true)
  if [ "$folder" != platform ]; then
    while IFS= read -r hit; do
      echo "layers: $hit includes a system header outside platform/" >&2
      bad=1
    done < <(grep -HnE "^\s*#\s*include\s+<($system)>" "${files[@]}" || true)
  fi
done
exit $bad
