#!/usr/bin/env bash
# Checks that Android.bp is as bpfmt writes it, builds the library and the device tools from it
# with Debian's mini-soong, the host stand-ins in place of the device's libraries, and runs the
# install-tree module test against the library and each tool's --version.
#   scripts/android-bp-check.sh [BUILD_DIR]      (default: build-android-bp/)
# Needs blueprint-tools, mini-soong, dpkg-dev and android-libcutils-dev (the device sources
# include <cutils/properties.h>).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,6s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "android-bp-check.sh: unknown option $1 (see android-bp-check.sh --help)" >&2; exit 2 ;;
esac
build="$(mkdir -p "${1:-$root/build-android-bp}" && cd "${1:-$root/build-android-bp}" && pwd)"
jobs="${ZAMTO_JOBS:-$(nproc)}"
multiarch="$(gcc -print-multiarch)"

# bpfmt -d prints what it would change, and exits 0 either way.
format_diff="$(bpfmt -d "$root/Android.bp")"
if [ -n "$format_diff" ]; then
  printf '%s\n' "$format_diff"
  echo "android-bp-check: Android.bp is not as bpfmt writes it" >&2
  exit 1
fi

# mini-soong reads Android.bp in the current folder and builds there: a tree of links keeps
# its output out of the sources.
tree="$build/tree"
rm -rf "$tree" && mkdir -p "$tree"
for entry in Android.bp osal platform tools; do ln -s "$root/$entry" "$tree/$entry"; done

# The stand-ins beside it, under the names of the device's libraries.
cmake -S "$root" -B "$build/cmake" -G Ninja -DZAMTO_WERROR=ON -DZAMTO_BUILD_TESTS=OFF \
  -DZAMTO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build/cmake" -j "$jobs" --target zamto_host_loc_utils zamto_host_diag >/dev/null
cp "$build/cmake/platform/host/libzamto_host_loc_utils.so" \
   "$build/cmake/platform/host/diag/libzamto_host_diag.so" "$tree/"
# libcutils: the properties stand-in with an atrace that collects nothing.
"${CC:-cc}" -shared -fPIC -O2 -Wall -Wextra -Werror -I"$root/platform/include" \
  -o "$tree/libcutils.so" "$root/platform/host/properties/properties.c" \
  "$root/platform/host/atrace/atrace.c"
ln -s libzamto_host_loc_utils.so "$tree/libgps.utils.so"
ln -s libzamto_host_diag.so "$tree/libdiag.so"

cd "$tree"
# mini-soong writes no variables (sources, include folders, libraries) for a cc_binary: the
# same file read with the binaries as libraries gives them, under the same names.
sed 's/^cc_binary {/cc_library_shared {/' Android.bp >binaries_as_libraries.bp
mini-soong binaries_as_libraries.bp 2>/dev/null |
  grep -E '^zamto-(conf|msg)_(CXXFLAGS|CFLAGS|LDFLAGS|LDLIBS|SRCS|INCLUDES) ' >binary_vars.mk
mini-soong Android.bp Makefile 2>/dev/null
cat binary_vars.mk >>Makefile
# mini-soong reads no soong_config defaults: this is zamto.chipset_libraries=true, as a tree
# with the chipset's libraries sets it. Nor does it pass on a static library's
# export_include_dirs: the tools' command-line library's.
cat >>Makefile <<'MAKE'
libzamto_os_api_LDLIBS += -lgps.utils -ldiag
zamto-conf_LDLIBS += -lgps.utils
zamto-conf_CXXFLAGS += $(libzamto_tool_cli_INCLUDES)
zamto-msg_CXXFLAGS += $(libzamto_tool_cli_INCLUDES)
MAKE

# mini-soong knows no cpp_std and builds C++ as C++11. The stand-ins come first on the link
# line: mini-soong adds the folder of Debian's Android libraries to it wherever one of their
# names is there, and Debian's libcutils (android-libcutils-dev) exports no property_get. The
# tools' links find the library's own needed libraries by the same folders.
android_libs="/usr/lib/$multiarch/android"
make_vars=(CXXFLAGS="-O2 -g -std=c++17"
           LDFLAGS="-L$tree -Wl,-rpath-link,$tree -Wl,-rpath-link,$android_libs"
           CPPFLAGS="-isystem /usr/include/android -isystem $root/platform/device/bionic_stand_in")
# A binary's rule names none of its static libraries: they come first.
make -j "$jobs" "${make_vars[@]}" libzamto_os_api.so libzamto_tool_cli.a
make -j "$jobs" "${make_vars[@]}" zamto-conf zamto-msg
prefix="$build/prefix"
rm -rf "$prefix"
make "${make_vars[@]}" DESTDIR="$prefix" prefix= libdir=/lib install >/dev/null

run_path="$tree:$prefix/lib:$android_libs"
for tool in zamto-conf zamto-msg; do
  LD_LIBRARY_PATH="$run_path" "$prefix/bin/$tool" --version
done
LD_LIBRARY_PATH="$run_path" \
  bash "$root/tests/install/install_test.sh" --prefix "$prefix" "${CC:-cc}" \
  "$root/tests/install/module.c"

# A tree without the chipset's libraries (zamto.chipset_libraries unset) links the shim in
# their place: the library is then whole with liblog and libcutils alone.
make -j "$jobs" "${make_vars[@]}" libzamto_chipset_shim.a
shim_libs="-llog -lcutils libzamto_chipset_shim.a -Wl,--no-undefined"
make -B "${make_vars[@]}" libzamto_os_api_LDLIBS="$shim_libs" libzamto_os_api.so >/dev/null
if readelf -d libzamto_os_api.so | grep -E 'NEEDED.*(loc_utils|diag)'; then
  echo "android-bp-check: the library with the shim still needs a chipset library" >&2
  exit 1
fi
echo "the library links without the chipset's libraries"
