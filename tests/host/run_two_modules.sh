#!/usr/bin/env bash
# run_two_modules.sh PING_MODULE ZAMTO_ALARMD SAMPLE_CONF [EMULATOR...]: runs the example modules IPE and IMC
# with a configuration file, a pipe folder and an alarm service socket of their own, all set
# through the environment only, and checks that they talked, the service saw the timer's
# wake-up request, and neither leaked a block. A cross build names its emulator after them.
set -euo pipefail
ping_module="$1" alarmd_program="$2" sample_conf="$3"
shift 3
emulator=("$@")
work="$(mktemp -d)"
alarmd="" ipe=""
cleanup() {
  for pid in $ipe $alarmd; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/pipes"
sed 's/^#* *DEBUG_LEVEL *=.*/DEBUG_LEVEL = 2/' "$sample_conf" >"$work/my.conf"
export ZAMTO_CONF_PATH="$work/my.conf" ZAMTO_PIPE_PREFIX="$work/pipes/q" \
       ZAMTO_ALARM_SOCKET="$work/alarm.sock"
"${emulator[@]}" "$alarmd_program" >"$work/alarmd.out" &
alarmd=$!
"${emulator[@]}" "$ping_module" ipe >"$work/ipe.out" 2>"$work/ipe.err" &
ipe=$!
# IPE's queue first: a send before it exists would be lost.
for _ in $(seq 100); do [ -p "$work/pipes/q1" ] && [ -S "$work/alarm.sock" ] && break; sleep 0.1; done
"${emulator[@]}" "$ping_module" imc >"$work/imc.out" 2>"$work/imc.err"
wait "$ipe"
ipe=""
fail() { echo "$1"; tail -n +1 "$work"/*.out "$work"/*.err; exit 1; }
grep -q "^imc: position 47.37,8.54$" "$work/imc.out" || fail "no answer from IPE"
grep -q "Read config params from file $work/my.conf" "$work/imc.err" || fail "not my.conf"
for module in imc ipe; do
  grep -q "Total Memory leak cnt=0 total-size=0" "$work/$module.err" || fail "$module leaked"
done
# The service prints a request once it has read it to its end, which may be after imc ended.
for _ in $(seq 100); do grep -q " wake-up in [0-9]* ms " "$work/alarmd.out" && break; sleep 0.1; done
grep -q " wake-up in [0-9]* ms " "$work/alarmd.out" || fail "no wake-up request"
echo "two modules talked"
