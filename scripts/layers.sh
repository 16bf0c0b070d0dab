#!/usr/bin/env bash
# Checks that the layers look only down. Every include line of the library folders, in quotes
# or in angle brackets, is read as the compiler resolves it: a project header may come only from
# the folders listed for the including folder (its own included), never from the programs, tests
# and tools beside the library; any other header outside platform/ must be one of the C and C++
# standard headers or a dependency's header that the folder is allowed. Only platform/ includes
# the operating system's own headers.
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
# Folders of the project that no library folder may include.
outside='tools|host|tests|bench|fuzz|examples|scripts|cmake'

# The C++17 standard library (signals aside: they are the operating system's)...
cxx='algorithm|any|array|atomic|bitset|charconv|chrono|codecvt|complex|condition_variable|deque|exception|execution|filesystem|forward_list|fstream|functional|future|initializer_list|iomanip|ios|iosfwd|iostream|istream|iterator|limits|list|locale|map|memory|memory_resource|mutex|new|numeric|optional|ostream|queue|random|ratio|regex|scoped_allocator|set|shared_mutex|sstream|stack|stdexcept|streambuf|string|string_view|system_error|thread|tuple|type_traits|typeindex|typeinfo|unordered_map|unordered_set|utility|valarray|variant|vector'
c='assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|stdalign|stdarg|stdbool|stddef|stdint|stdio|stdlib|string|tgmath|time|uchar|wchar|wctype'
standard="$cxx|c($c)|($c)\\.h"
# ...and the dependencies' headers, where a folder uses them: the processor's AES and SHA
# instructions, libcrypto's AES for the key store, Lua, log4cplus and Boost's string
# algorithms for the plug-in.
declare -A dependencies=(
  [quandril]='immintrin\.h|cpuid\.h'
  [trisk]='openssl/aes\.h'
  [plugin]='lua\.hpp|lua\.h|lauxlib\.h|lualib\.h|log4cplus/[a-z0-9_/]+\.h|boost/algorithm/string(/[a-z_]+)?\.hpp'
)

bad=0
refuse() {
  echo "layers: $1: $2" >&2
  bad=1
}

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  mapfile -t files < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' -o -name '*.inl' \) | sort)
  [ ${#files[@]} -eq 0 ] && continue
  permitted="^($standard${dependencies[$folder]:+|${dependencies[$folder]}})\$"
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    where=$file:${rest%%:*}
    line=${rest#*:}
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      name=${BASH_REMATCH[1]}
      quoted=1
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      name=${BASH_REMATCH[1]}
      quoted=0
    else
      refuse "$where" "an include that names no header in quotes or angle brackets cannot be checked"
      continue
    fi
    if [[ $name == /* || /$name/ == */../* || /$name/ == */./* ]]; then
      refuse "$where" "includes $name by a relative or absolute path; name it from the top of the tree"
      continue
    fi
    # A quoted name is first looked for beside the including file: that is the folder's own.
    if [ $quoted = 1 ] && [ -f "${file%/*}/$name" ]; then
      continue
    fi
    first=${name%%/*}
    if [[ $name == */* && $first =~ ^($ours)$ ]]; then
      [[ $first =~ ^(${allowed[$folder]})$ ]] || refuse "$where" "includes $name, from a folder that $folder/ may not use"
    elif [[ $name == */* && $first =~ ^($outside)$ ]]; then
      refuse "$where" "includes $name; the library never includes $first/"
    elif [ "$folder" != platform ] && ! [[ $name =~ $permitted ]]; then
      refuse "$where" "includes <$name>, which is neither a standard header nor one that $folder/ may use outside platform/"
    fi
  done < <(grep -HnE '^\s*#\s*include' "${files[@]}" || true)
done
exit $bad
