#!/usr/bin/env bash
# Builds the library and its tools, then shows the settings the shipped sample configuration
# gives, with every line that does not take effect as written.
#   scripts/run.sh [CONFIG_FILE]       (default: config/zamto_os.conf)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DZAMTO_WERROR=ON >/dev/null
cmake --build "$build" -j "${ZAMTO_JOBS:-$(nproc)}" --target zamto-conf >/dev/null

status=0
"$build/tools/zamto-conf/zamto-conf" --check "${1:-$root/config/zamto_os.conf}" || status=$?
# 1 means findings were reported: that is the report, not a failure of this command.
[ "$status" -le 1 ] || exit "$status"
