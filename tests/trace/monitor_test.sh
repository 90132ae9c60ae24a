#!/usr/bin/env bash
# zamto-msg monitor started halfway through a demo run: it names the layout it watches, shows
# the rest of the run in time order, every send with its receive, takes no queue and changes
# nothing the demo counts; its timeline is a Trace Event JSON array in time order with a flow
# from a send into every receive, each flow end at its slice's place and category, and each
# timer's life as a slice; MODULE filters what it shows.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools jq

printf 'DEBUG_LEVEL = 1\n' >"$scratch/test.conf"
export ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_"
export ZAMTO_ALARM_SOCKET="$scratch/no_alarm_service"
readonly summary_clean='^summary: exchanges=40 lost=0 leaked_blocks=0 '

# Starts the monitor with ARGS once the demo's modules have both queues and have exchanged a
# little; waits until it watches.
monitor_halfway() {  # OUT ARGS...
  local out=$1
  shift
  for _ in $(seq 200); do
    [ -p "$scratch/pipe_0" ] && [ -p "$scratch/pipe_1" ] && break
    sleep 0.05
  done
  sleep 0.2
  "$msg_tool" monitor "$@" >"$out" 2>"$out.err" &
  monitor=$!
  wait_for_line "$out.err" "monitor: watching"
}

# A demo run with a monitor beside it; leaves the monitor's pid in $monitor, ended.
run_demo_watched() {  # DEMO-OUT MONITOR-OUT MONITOR-ARGS...
  local demo_out=$1
  shift
  "$demo" --count 40 --interval-ms 20 >"$demo_out" 2>/dev/null &
  local run=$!
  monitor_halfway "$@"
  expect_eq "the monitor's pipes" "$(ls -l "/proc/$monitor/fd" 2>/dev/null | grep -c pipe_)" 0
  wait "$run" || fail "the demo ended with $?"
  kill -TERM "$monitor"
  wait "$monitor" || fail "the monitor ended with $?"
  expect_match "the demo's summary" "$(tail -n 1 "$demo_out")" "$summary_clean"
}

run_demo_watched "$scratch/demo" "$scratch/events" --json --timeline "$scratch/timeline.json"
events=$scratch/events
count() { jq -s "[.[] | select($1)] | length" "$events"; }
sends=$(count '.event == "send" and .result == 0')
receives=$(count '.event == "receive"')
requests_seen=$(count '.event == "receive" and .type == "MSG_TYPE_IPE_RUN_PF"')
[ "$requests_seen" -gt 0 ] && [ "$requests_seen" -lt 40 ] ||
  fail "the monitor saw $requests_seen of the 40 requests, not the rest of the run"
# A record sent just before the monitor started may be received just after it.
[ "$receives" -ge "$sends" ] && [ "$receives" -le "$((sends + 1))" ] ||
  fail "$receives receives beside $sends sends"
[ "$(count '.event == "timer-expiry"')" -gt 0 ] || fail "no timer expiry seen"
expect_eq "events dropped" "$(grep -o '[0-9]* dropped' "$events.err")" "0 dropped"
expect_eq "the first line" "$(head -n 1 "$events.err")" \
  "zamto-msg: monitor: watching the modules of queue layout $scratch/pipe_"
expect_eq "lines out of time order" \
  "$(jq -s '[range(1; length) as $i | select(.[$i].time_us < .[$i - 1].time_us)] | length' \
       "$events")" 0
expect_eq "timer events without their pid and handle" \
  "$(count '(.event | startswith("timer-")) and (.timer | test("^[0-9]+:0x[0-9a-f]+$") | not)')" 0

timeline=$scratch/timeline.json
check_demo_timeline "$timeline" --halfway
tl() { jq "$1" "$timeline"; }
of() { echo "[.[] | select($1)]"; }  # the timeline's entries that match
expect_eq "flows begun" "$(tl "$(of '.ph == "s"') | length")" "$sends"
expect_eq "flows ended" "$(tl "$(of '.ph == "f"') | length")" "$sends"
expect_eq "flow events not at a slice of their category, thread and time" "$(tl '
  [.[] | select(.ph == "X") | [.cat, .pid, .tid, .ts]] as $slices
  | [.[] | select(.ph == "s" or .ph == "f") | select([.cat, .pid, .tid, .ts] as $p
                                                        | $slices | index([$p]) | not)]
  | length')" 0
# A timer's slice is written when the timer ends, and a send begun before the monitor watched
# may follow the mark of its start; everything else comes in the order it happened.
expect_eq "events out of time order" "$(tl '
  [.[] | select(.ts != null and (.cat != "timer" or .ph != "X") and .name != "watching") | .ts]
  as $t
  | [range(1; $t | length) | select($t[.] < $t[. - 1])] | length')" 0
expect_eq "timer starts without a slice of their handle" "$(tl '
  [.[] | select(.cat == "timer" and .ph == "X") | .args.handle] as $spans
  | [.[] | select(.cat == "timer" and .ph == "i" and (.name | startswith("timer start "))
                  and (.args.handle as $h | $spans | index($h) | not))] | length')" 0
expect_eq "timer slices that are no start to cancel or expiry" "$(tl "$(of '.cat == "timer" and
  .ph == "X" and (.args.end | IN("cancelled", "expired", "pending") | not)') | length")" 0
expect_eq "slices per send and receive" "$(tl "$(of '.ph == "X" and .cat == "queue"') | length")" \
  "$((sends + receives))"
expect_eq "the layout" "$(tl "$(of '.name == "watching"') | map(.args.layout) | join(\" \")")" \
  "\"$scratch/pipe_\""
lateness='.cat == "timer" and (.name | startswith("expiry "))
          and (.args.lateness_us | type) == "number"'
expect_eq "expiries with their lateness" "$(tl "$(of "$lateness") | length")" \
  "$(count '.event == "timer-expiry"')"
not_ipe='.module != "IPE" and .queue != "IPE" and .src != "IPE" and .dst != "IPE"'
[ "$(count "$not_ipe")" -gt 0 ] || fail "every event was about IPE: the filter shows nothing"

# Only IPE's events: those in its process, about its queue or records from or to it.
run_demo_watched "$scratch/demo2" "$scratch/ipe_events" IPE
events=$scratch/ipe_events
[ "$(wc -l <"$events")" -gt 0 ] || fail "the filtered monitor showed nothing"
expect_eq "events not about IPE" \
  "$(grep -Evc ' (module|queue|src|dst)=IPE( |$)' "$events")" 0
finish
