#!/usr/bin/env bash
# consumers_test.sh BUILD_DIR SOURCE_DIR CC CXX [TOOLCHAIN_FILE [EMULATOR...]]: installs into
# a fresh prefix, then from the installed tree alone: builds a C and a C++ consumer with
# find_package and with pkg-config and runs them; runs the example modules IMC and IPE with the
# user's own configuration file, pipe folder and zamto-alarmd on a socket of the user's
# choosing, set only through the environment. A cross build names its toolchain file, and its
# programs run through EMULATOR.
set -euo pipefail
build="$1" source="$2" cc="$3" cxx="$4" toolchain="${5:-}"
shift $(($# < 5 ? $# : 5))
run=("$@")
work="$(mktemp -d)"
alarmd=""
cleanup() {
  [ -n "$alarmd" ] && kill "$alarmd" 2>/dev/null && wait "$alarmd" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/opt/zamto"

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in share/zamto_os_api/zamto_os.conf share/doc/zamto_os_api/examples/ping_module.c \
         share/man/man1/zamto-conf.1 share/man/man1/zamto-alarmd.1 share/man/man1/zamto-diag.1; do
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
"$cc" -std=c99 -Wall -Wextra -Werror "$source/consumer/consumer.c" "${flags[@]}" -o "$work/pc_c"
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$source/consumer" "$source/consumer/consumer.cpp" "${flags[@]}" -o "$work/pc_cxx"
"${run[@]}" "$work/pc_c"
"${run[@]}" "$work/pc_cxx"

# Two modules of the user's own against the installed tree, configured by the environment.
"$cc" -std=c99 -Wall -Wextra -Werror "$prefix/share/doc/zamto_os_api/examples/ping_module.c" \
  "${flags[@]}" -o "$work/ping_module"
mkdir "$work/pipes"
sed 's/^#* *DEBUG_LEVEL *=.*/DEBUG_LEVEL = 2/' "$prefix/share/zamto_os_api/zamto_os.conf" \
  >"$work/my.conf"
export ZAMTO_CONF_PATH="$work/my.conf" ZAMTO_PIPE_PREFIX="$work/pipes/q" \
       ZAMTO_ALARM_SOCKET="$work/alarm.sock"
"${run[@]}" "$prefix/bin/zamto-alarmd" >"$work/alarmd.out" &
alarmd=$!
"${run[@]}" "$work/ping_module" ipe >"$work/ipe.out" 2>"$work/ipe.err" &
ipe=$!
for _ in $(seq 100); do [ -p "$work/pipes/q1" ] && [ -S "$work/alarm.sock" ] && break; sleep 0.1; done
"${run[@]}" "$work/ping_module" imc >"$work/imc.out" 2>"$work/imc.err"
wait "$ipe"
grep -q "^imc: position 47.37,8.54$" "$work/imc.out"
grep -q "Read config params from file $work/my.conf" "$work/imc.err"
grep -q "Total Memory leak cnt=0 total-size=0" "$work/imc.err"
grep -q "Total Memory leak cnt=0 total-size=0" "$work/ipe.err"
# Asked for at most the timer's 100 ms: less when the request went out later (a slow machine).
# The daemon may print it a moment after IMC has ended.
wake_up=" wake-up in ([1-9][0-9]?|100) ms "
for _ in $(seq 100); do grep -Eq "$wake_up" "$work/alarmd.out" && break; sleep 0.1; done
grep -Eq "$wake_up" "$work/alarmd.out"
echo "consumers and modules work against the installed tree"
