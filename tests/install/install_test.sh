#!/usr/bin/env bash
# install_test.sh BUILD_DIR CC MODULE_SOURCE [EMULATOR...]: installs into a fresh prefix,
# builds a module against P/include and P/lib/libzamto_os_api.so, and runs it and the
# installed tools (through EMULATOR when given).
set -euo pipefail
build="$1" cc="$2" source="$3"
shift 3
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/zamto_os_api.h lib/libzamto_os_api.so bin/zamto-conf bin/zamto-alarmd \
         bin/zamto-diag; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

"$cc" -std=c99 -Wall -Wextra -Werror -I"$prefix/include" "$source" \
  "$prefix/lib/libzamto_os_api.so" -Wl,-rpath,"$prefix/lib" -o "$prefix/module"
"$@" "$prefix/module"

"$@" "$prefix/bin/zamto-conf" --help >/dev/null
"$@" "$prefix/bin/zamto-alarmd" --help >/dev/null
"$@" "$prefix/bin/zamto-diag" --help >/dev/null
echo "installed tree works"
