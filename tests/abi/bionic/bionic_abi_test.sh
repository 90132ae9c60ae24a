#!/usr/bin/env bash
# The exported records under bionic's types, for 32-bit (armeabi-v7a) and 64-bit (arm64-v8a)
# Android, compiled with clang for those targets against the stand-ins in include/: the
# stand-ins hold to bionic's sizes (bionic_facts.h), the library's own layout pins compile,
# and each record's size and field offsets are the committed tables layout_lp32.txt and
# layout_lp64.txt, so that a change of layout shows in review. Planted faults must fail.
#   bionic_abi_test.sh                      the check, then the planted faults
#   bionic_abi_test.sh --print              the two tables (to review a deliberate change)
#   bionic_abi_test.sh --check INCLUDE PUBLIC   the check with other stand-ins and header
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
. "$root/tests/support/kit_test_lib.sh"
require_tools clang clang++ awk
resource="$(clang -print-resource-dir)/include"
declare -A targets=([lp32]=armv7a-linux-androideabi21 [lp64]=aarch64-linux-android21)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The sources whose layout pins are compiled; each must still have some, in the form
# layout_pins.awk copies.
pinned_sources=("$root"/osal/src/{init,mem,msg_queue,thread,timer}.cpp)
for source in "${pinned_sources[@]}"; do
  awk -f "$here/layout_pins.awk" "$source" | grep -q . ||
    { echo "FAIL: no layout pin found in $source" >&2; exit 1; }
done

# layout ABI STAND_INS PUBLIC_HEADERS: the table of one ABI; fails if anything does not compile.
layout() {
  local flags=(--target="${targets[$1]}" -ffreestanding -nostdinc -isystem "$resource"
               -isystem "$2" -I"$here" -I"$3" -fsyntax-only)
  { echo '#include <stddef.h>'
    echo '#include "zamto_os_api.h"'
    awk -f "$here/layout_pins.awk" "${pinned_sources[@]}"
  } >"$work/pins_$1.cpp"
  clang++ "${flags[@]}" -nostdinc++ -std=c++17 "$work/pins_$1.cpp"
  clang "${flags[@]}" -std=c99 -Xclang -fdump-record-layouts "$here/records_probe.c" |
    awk -f "$here/layout_table.awk"
}

# check STAND_INS PUBLIC_HEADERS
check() {
  local abi
  for abi in lp32 lp64; do
    layout "$abi" "$1" "$2" >"$work/$abi.txt"
    if ! diff -u "$here/layout_$abi.txt" "$work/$abi.txt"; then
      echo "FAIL: the records' layout on bionic $abi is not layout_$abi.txt" >&2
      return 1
    fi
    echo "bionic $abi: every record as in layout_$abi.txt"
  done
}

case "${1:-}" in
  --print)
    for abi in lp32 lp64; do echo "== $abi"; layout "$abi" "$here/include" "$root/osal/include"; done
    exit 0 ;;
  --check) check "$2" "$3"; exit ;;
esac
check "$here/include" "$root/osal/include"

# FILE|SED EXPRESSION|REASON: one planted fault each, in a copy of the stand-ins (include/...)
# or of the public header.
faults=(
  "include/pthread.h|s/__private\[1\]; \} pthread_mutex_t/__private[2]; } pthread_mutex_t/|pthread_mutex_t on LP32"
  "include/sys/types.h|s/typedef long time_t/typedef long long time_t/|time_t on LP32"
  "zamto_os_api.h|s/uint32( +)msg_id;/uint64\1msg_id;/|32-byte message header"
  "zamto_os_api.h|s/uint8( +)mem_tracking_off;/uint32\1mem_tracking_off;/|^\+ +[0-9]+  mem_tracking_off \(uint32\)"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r file edit reason <<<"$fault"
  rm -rf "$work/include" "$work/public" && cp -r "$here/include" "$work/include"
  mkdir "$work/public" && cp "$root/osal/include/zamto_os_api.h" "$work/public/"
  case "$file" in
    include/*) original="$here/$file" planted="$work/$file" ;;
    *) original="$root/osal/include/$file" planted="$work/public/$file" ;;
  esac
  sed -i -E "$edit" "$planted"
  cmp -s "$original" "$planted" && { echo "FAIL: \"$edit\" changed nothing" >&2; exit 1; }
  expect_rejected "$file: $edit" "$reason" "$0" --check "$work/include" "$work/public"
done
