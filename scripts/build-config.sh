# Sourced by build.sh and test.sh: the build folder and CMake settings of the build asked for.
# QX_SANITIZE=1: ASan+UBSan (build-asan/); QX_ARCH=i386: the 32-bit build (build-i386/);
# QX_BUILD_TYPE: a CMake build type other than RelWithDebInfo, in a folder of its own
# (QX_BUILD_TYPE=Debug: build-debug/).
qx_flags=()
qx_name=build
qx_type=${QX_BUILD_TYPE:-RelWithDebInfo}
if [ "${QX_SANITIZE:-0}" = 1 ]; then
  qx_name=build-asan; qx_flags+=(-DQX_SANITIZE=ON -DQX_BENCH=OFF)
fi
case "${QX_ARCH:-}" in
  "") ;;
  i386) qx_name=$qx_name-i386; qx_flags+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-toolchain.cmake" -DQX_BENCH=OFF) ;;
  *) echo "QX_ARCH: unknown architecture '$QX_ARCH' (i386 or unset)" >&2; exit 2 ;;
esac
[ "$qx_type" = RelWithDebInfo ] || qx_name=$qx_name-$(printf '%s' "$qx_type" | tr '[:upper:]' '[:lower:]')
qx_dir=${QX_BUILD_DIR:-$top/$qx_name}
