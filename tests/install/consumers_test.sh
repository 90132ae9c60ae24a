#!/usr/bin/env bash
# consumers_test.sh BUILD_DIR SOURCE_DIR "TOOL..." CC CXX [TOOLCHAIN_FILE [EMULATOR...]]:
# installs into a fresh prefix and checks that every registered tool is there with its man
# page; then from the installed tree alone: builds a C and a C++ consumer with find_package and
# with pkg-config and runs them; runs the example modules IMC and IPE with the user's own
# configuration file, pipe folder and zamto-alarmd on a socket of the user's choosing, set only
# through the environment. A cross build names its toolchain file, and its programs run
# through EMULATOR.
set -euo pipefail
build="$1" source="$2" tools="$3" cc="$4" cxx="$5" toolchain="${6:-}"
shift $(($# < 6 ? $# : 6))
run=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/zamto"

cmake --install "$build" --prefix "$prefix" >/dev/null
pages=()
for tool in $tools; do pages+=("bin/$tool" "share/man/man1/$tool.1"); done
for f in share/zamto_os_api/zamto_os.conf share/doc/zamto_os_api/examples/ping_module.c \
         lib/cmake/zamto_os_api/zamto_os_apiConfig.cmake lib/pkgconfig/zamto_os_api.pc \
         share/doc/zamto_os_api/device_kit/init/zamto.rc \
         share/doc/zamto_os_api/device_kit/sepolicy/file_contexts \
         "${pages[@]}"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# find_package, C and C++.
cmake -S "$source/consumer" -B "$work/cmake-consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"${run[@]}" "$work/cmake-consumer/consumer_c"
"${run[@]}" "$work/cmake-consumer/consumer_cxx"

# pkg-config, C and C++.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs zamto_os_api)"
# Modules' run paths take these as written.
case " ${flags[*]} " in
  *//*|*/../*|*/./*) echo "pkg-config paths not normalised: ${flags[*]}"; exit 1 ;;
esac
"$cc" -std=c99 -Wall -Wextra -Werror "$source/consumer/consumer.c" "${flags[@]}" -o "$work/pc_c"
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$source/consumer" "$source/consumer/consumer.cpp" \
  "${flags[@]}" -o "$work/pc_cxx"
"${run[@]}" "$work/pc_c"
"${run[@]}" "$work/pc_cxx"

# Two modules of the user's own against the installed tree, configured by the environment.
"$cc" -std=c99 -Wall -Wextra -Werror "$prefix/share/doc/zamto_os_api/examples/ping_module.c" \
  "${flags[@]}" -o "$work/ping_module"
bash "$source/../host/run_two_modules.sh" "$work/ping_module" "$prefix/bin/zamto-alarmd" \
  "$prefix/share/zamto_os_api/zamto_os.conf" "${run[@]}"
echo "consumers and modules work against the installed tree"
