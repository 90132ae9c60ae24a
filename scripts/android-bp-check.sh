#!/usr/bin/env bash
# Builds the library from Android.bp with Debian's mini-soong, the host stand-ins in place of
# the device's libraries, and runs the install-tree module test against the result.
#   scripts/android-bp-check.sh [BUILD_DIR]      (default: build-android-bp/)
# mini-soong builds shared and static libraries only, so the tools' cc_binary modules are not
# built here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,6s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "android-bp-check.sh: unknown option $1 (see android-bp-check.sh --help)" >&2; exit 2 ;;
esac
build="$(mkdir -p "${1:-$root/build-android-bp}" && cd "${1:-$root/build-android-bp}" && pwd)"
jobs="${ZAMTO_JOBS:-$(nproc)}"
multiarch="$(gcc -print-multiarch)"

# mini-soong reads Android.bp in the current folder and builds there: a tree of links keeps
# its output out of the sources.
tree="$build/tree"
rm -rf "$tree" && mkdir -p "$tree"
for entry in Android.bp osal platform tools; do ln -s "$root/$entry" "$tree/$entry"; done

# The stand-ins beside it, under the names of the device's libraries (mini-soong expects a
# library it does not build itself in the build folder).
cmake -S "$root" -B "$build/cmake" -G Ninja -DZAMTO_WERROR=ON -DZAMTO_BUILD_TESTS=OFF \
  -DZAMTO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build/cmake" -j "$jobs" --target zamto_host_properties zamto_host_loc_utils \
  zamto_host_diag >/dev/null
cp "$build/cmake/platform/host/libzamto_host_properties.so" \
   "$build/cmake/platform/host/libzamto_host_loc_utils.so" \
   "$build/cmake/platform/host/diag/libzamto_host_diag.so" "$tree/"
ln -s libzamto_host_properties.so "$tree/libcutils.so"
ln -s libzamto_host_loc_utils.so "$tree/libgps.utils.so"
ln -s libzamto_host_diag.so "$tree/libdiag.so"

cd "$tree"
mini-soong Android.bp Makefile
# mini-soong knows no cpp_std and builds C++ as C++11.
make_vars=(CXXFLAGS="-O2 -g -std=c++17" CPPFLAGS="-isystem /usr/include/android")
LIBRARY_PATH="$tree" make -j "$jobs" "${make_vars[@]}" libzamto_os_api.so
prefix="$build/prefix"
rm -rf "$prefix"
make "${make_vars[@]}" DESTDIR="$prefix" prefix= libdir=/lib install-shlibs >/dev/null

LD_LIBRARY_PATH="$tree:/usr/lib/$multiarch/android" \
  bash "$root/tests/install/install_test.sh" --prefix "$prefix" "${CC:-cc}" \
  "$root/tests/install/module.c"
