#!/usr/bin/env bash
# install_test.sh BUILD_DIR CC MODULE_SOURCE [EMULATOR...]
#   installs the CMake build into a fresh prefix, builds a module against P/include and
#   P/lib/libzamto_os_api.so, and runs it and the installed tools (through EMULATOR if given).
# install_test.sh --prefix PREFIX CC MODULE_SOURCE
#   the same module check against a tree installed some other way (the Android.bp build,
#   whose headers sit in a folder of their own and which installs no tools); the libraries the
#   library needs come from LD_LIBRARY_PATH.
set -euo pipefail
if [ "$1" = --prefix ]; then
  prefix="$2" cc="$3" source="$4"
  with_tools=false
  shift 4
else
  build="$1" cc="$2" source="$3"
  with_tools=true
  shift 3
  prefix="$(mktemp -d)"
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for f in include/zamto_os_api.h bin/zamto-conf bin/zamto-alarmd bin/zamto-diag; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
fi
[ -e "$prefix/lib/libzamto_os_api.so" ] || { echo "not installed: lib/libzamto_os_api.so"; exit 1; }
header="$(find "$prefix/include" -name zamto_os_api.h | head -n 1)"
[ -n "$header" ] || { echo "not installed: zamto_os_api.h"; exit 1; }

module="$(mktemp -d)"
trap 'rm -rf "$module"; [ "$with_tools" = false ] || rm -rf "$prefix"' EXIT
"$cc" -std=c99 -Wall -Wextra -Werror -I"$(dirname "$header")" "$source" \
  "$prefix/lib/libzamto_os_api.so" -Wl,-rpath,"$prefix/lib" -o "$module/module"
"$@" "$module/module"

if [ "$with_tools" = true ]; then
  "$@" "$prefix/bin/zamto-conf" --help >/dev/null
  "$@" "$prefix/bin/zamto-alarmd" --help >/dev/null
  "$@" "$prefix/bin/zamto-diag" --help >/dev/null
fi
echo "installed tree works"
