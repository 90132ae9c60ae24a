# timeline_check.sh - sourced by script_test_lib.sh: what the timeline of every demo run shows,
# whoever wrote it (zamto-msg monitor --timeline, zamto-sandbox --trace). Needs jq, and the
# library's fail and expect_eq.

# The filter sees the timeline's events as `events`, in the array form the monitor writes or the
# object form.
timeline_is() {  # FILE WHAT JQ-FILTER EXPECTED
  local events='def events: if type == "array" then . else .traceEvents end; '
  expect_eq "timeline: $2" "$(jq "$events$3" "$1" || echo "jq cannot read it with $3")" "$4"
}

# check_demo_timeline FILE: Trace Event JSON in which every receive slice has one flow end at its
# place whose id a flow start has, and every flow end a start and its slice; a named track per
# process, both demo modules' and the monitor's, with every slice on one and on a named thread;
# every expiry with its lateness; no drop mark. With --halfway (a monitor started during the
# run), a receive may lack its flow: its send came before the monitor watched.
check_demo_timeline() {  # FILE [--halfway]
  local file=$1
  jq -e . "$file" >/dev/null || { fail "the timeline is not JSON"; return; }
  [ "${2:-}" = --halfway ] || timeline_is "$file" "receives without a flow from a send" '
    events as $e
    | [$e[] | select(.ph == "s") | .id] as $starts
    | [$e[] | select(.ph == "X" and (.name | startswith("receive "))) | . as $r
       | select([$e[] | select(.ph == "f" and .pid == $r.pid and .tid == $r.tid and .ts == $r.ts
                               and (.id as $id | $starts | index($id)))] | length != 1)]
    | length' 0
  timeline_is "$file" "flow ends without a start" '
    [events[] | select(.ph == "s") | .id] as $starts
    | [events[] | select(.ph == "f") | select(.id as $id | $starts | index($id) | not)]
    | length' 0
  timeline_is "$file" "flow ends not bound to their slice" \
    '[events[] | select(.ph == "f" and .bp != "e")] | length' 0
  timeline_is "$file" "a track per process, named" '
    [events[] | select(.ph == "M" and .name == "process_name") | .args.name]
    | sort | join(" ")' '"zamto-demo-imc zamto-demo-ipe zamto-msg monitor"'
  timeline_is "$file" "slices off the named process tracks" '
    [events[] | select(.ph == "M" and .name == "process_name") | .pid] as $named
    | [events[] | select(.ph == "X") | select(.pid as $p | $named | index($p) | not)]
    | length' 0
  timeline_is "$file" "tracks without a thread name" '
    ([events[] | select(.ph == "X") | [.pid, .tid]] | unique)
    - [events[] | select(.ph == "M" and .name == "thread_name") | [.pid, .tid]]
    | length' 0
  timeline_is "$file" "expiries without their lateness" '
    [events[] | select(.cat == "timer" and (.name | startswith("expiry ")))
     | select((.args.lateness_us | type) != "number")] | length' 0
  timeline_is "$file" "drop marks" \
    '[events[] | select(.cat == "monitor" and .name == "dropped events")] | length' 0
}
