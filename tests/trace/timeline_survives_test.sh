#!/usr/bin/env bash
# A monitor's timeline survives however the monitor ends: stopped by SIGKILL, SIGTERM (as
# `timeout` sends it) or SIGINT halfway through a demo run, it leaves events up to less than a
# second before, which zamto-msg chart draws and, closed here, a strict JSON loader reads;
# stopped cleanly mid-run, the timers still pending reach the end as slices. --timeline-size
# keeps the file within its size, ending it with a mark.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools jq

printf 'DEBUG_LEVEL = 1\n' >"$scratch/test.conf"
export ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_"
export ZAMTO_ALARM_SOCKET="$scratch/no_alarm_service"

# The timeline as a strict loader needs it: an array cut by a kill gets its closing bracket.
closed() {  # TIMELINE
  cat "$1"
  [ "$(tail -n 1 "$1")" = "]" ] || printf '\n]\n'
}

# Runs the demo with a monitor that SIGNAL stops halfway; the timeline is $scratch/SIGNAL.json.
watch_and_stop() {  # SIGNAL [MONITOR-ARGS...]
  local signal=$1
  shift
  local timeline=$scratch/$signal.json
  "$demo" --count 150 --interval-ms 10 >/dev/null 2>&1 &
  local run=$!
  "$msg_tool" monitor --timeline "$timeline" "$@" >/dev/null 2>"$scratch/$signal.err" &
  local monitor=$!
  wait_for_line "$scratch/$signal.err" "monitor: watching"
  # Long enough for some of the demo's exchanges and the first flushes, not for all of them.
  sleep 1
  kill "-$signal" "$monitor"
  local status=0
  wait "$monitor" || status=$?
  wait "$run" || fail "the demo ended with $?"
  [ "$signal" = KILL ] || expect_eq "the monitor's status after SIG$signal" "$status" 0
}

for signal in KILL TERM INT; do
  watch_and_stop "$signal"
  timeline=$scratch/$signal.json
  "$msg_tool" chart "$timeline" --svg "$scratch/$signal.svg" 2>"$scratch/$signal.chart" ||
    fail "after SIG$signal the chart refuses the timeline: $(cat "$scratch/$signal.chart")"
  closed "$timeline" >"$scratch/$signal.closed.json"
  receives=$(jq '[.[] | select(.ph == "X" and (.name | startswith("receive ")))] | length' \
               "$scratch/$signal.closed.json") ||
    fail "after SIG$signal the timeline, closed, is not JSON"
  [ "${receives:-0}" -ge 10 ] || fail "after SIG$signal only ${receives:-no} receives in the timeline"
done
expect_eq "timers pending when the monitor stopped, as slices to the end" \
  "$(jq '[.[] | select(.cat == "timer" and .ph == "X" and .args.end == "pending")] | length > 0' \
        "$scratch/TERM.json")" true

# 4096 bytes hold the names and a few events, not a second of a run.
watch_and_stop TERM --timeline-size 4k
size=$(stat -c %s "$scratch/TERM.json")
[ "$size" -le 4096 ] || fail "--timeline-size 4k: the timeline has $size bytes"
expect_eq "the last event of a full timeline" "$(jq -r '.[-1].name' "$scratch/TERM.json")" \
  "timeline full"
expect_match "the monitor says the timeline is full" "$(cat "$scratch/TERM.err")" \
  "reached its 4096 bytes"
finish
