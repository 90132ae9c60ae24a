#!/usr/bin/env bash
# zamto-msg chart on hand-written timelines: an SVG that xmllint accepts, one arrow per record
# (a send and its receive joined by their flow whatever their order in the file, a send or a
# receive alone, a failed send), each expiry marked, text escaped; the array form, open or with
# a torn last event, from standard input; and one line, status 1, for a file that is no
# timeline.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly timelines=$(dirname "$0")/timelines
require_tools xmllint:libxml2-utils

svg_count() {  # SVG-FILE XPATH
  xmllint --xpath "count($2)" "$1"
}
with_class() {  # CLASS: elements whose class list holds it
  echo "//*[local-name()='g'][contains(concat(' ', @class, ' '), ' $1 ')]"
}

"$msg_tool" chart "$timelines/exchange.json" --svg "$scratch/exchange.svg" ||
  fail "chart exchange.json ended with $?"
xmllint --noout "$scratch/exchange.svg" || fail "xmllint refuses exchange.svg"
svg=$scratch/exchange.svg
expect_eq "arrows, one per record" "$(svg_count "$svg" "$(with_class record)")" 6
expect_eq "records whose other end is not in the timeline" \
  "$(svg_count "$svg" "$(with_class unmatched)")" 2
expect_eq "failed sends" "$(svg_count "$svg" "$(with_class failed)")" 1
expect_eq "expiries" "$(svg_count "$svg" "$(with_class expiry)")" 1
expect_eq "lifelines, in order of appearance" \
  "$(xmllint --xpath "$(with_class head)/*[local-name()='text']/text()" "$svg" | tr '\n' ' ')" \
  "IMC IPE SDP "
expect_eq "the records' titles" \
  "$(xmllint --xpath "$(with_class record)/*[local-name()='title']/text()" "$svg")" \
  "IMC to IPE: MSG_TYPE_IPE_RESET (its send is not in the timeline)
IMC to IPE: MSG_TYPE_IPE_RUN_PF
IPE to IMC: MSG_TYPE_IMC_POS_RESP
IMC to IMC: MSG_TYPE_IMC_HEARTBEAT_REQ
IMC to IPE: MSG_TYPE_IPE_DEBUG_REQUEST (no receive seen)
IMC to SDP: A&amp;B&lt;é😀&gt; (send failed)"
expect_match "the expiry with its lateness" \
  "$(xmllint --xpath "$(with_class expiry)/*[local-name()='text']/text()" "$svg")" \
  "^expiry MSG_TYPE_IMC_HEARTBEAT_REQ \(10 us late\)$"
expect_match "the dropped events" "$(cat "$svg")" "3 events dropped by the modules"

# To standard output, and an empty timeline still makes a chart.
"$msg_tool" chart "$timelines/empty.json" >"$scratch/empty.svg" || fail "chart empty.json"
xmllint --noout "$scratch/empty.svg" || fail "xmllint refuses empty.svg"
expect_eq "no records" "$(svg_count "$scratch/empty.svg" "$(with_class record)")" 0

# Counts beyond what a whole number holds, as a hand-edited timeline may have: cut to the
# largest, the chart still drawn.
printf '%s' '{"traceEvents":[{"ph":"i","s":"t","cat":"timer","name":"expiry T","pid":1,"tid":1,'\
'"ts":1,"args":{"module":"IMC","type":"T","lateness_us":1e21}}],'\
'"otherData":{"dropped_events":-1e300}}' >"$scratch/huge.json"
"$msg_tool" chart "$scratch/huge.json" --svg "$scratch/huge.svg" ||
  fail "chart huge.json ended with $?"
xmllint --noout "$scratch/huge.svg" || fail "xmllint refuses huge.svg"
expect_match "a lateness beyond range" \
  "$(xmllint --xpath "$(with_class expiry)/*[local-name()='text']/text()" "$scratch/huge.svg")" \
  "^expiry T \(9223372036854775807 us late\)$"

# The array form a timeline is streamed in, read from standard input: without its closing
# bracket, and with a torn last event, which is dropped.
send='{"ph":"X","cat":"queue","name":"send T","pid":1,"tid":1,"ts":5,"args":{"src":"A","dst":"B"}}'
for tail in "" "," ",{\"ph\":\"X\",\"cat\":\"qu" "]"; do
  status=0
  printf '[\n%s%s' "$send" "$tail" | "$msg_tool" chart - >"$scratch/open.svg" || status=$?
  expect_eq "open array [$tail]: status" "$status" 0
  expect_eq "open array [$tail]: records" "$(svg_count "$scratch/open.svg" "$(with_class record)")" 1
done

# Files that are no timeline: status 1 and one line each.
deep=$(printf '[%.0s' $(seq 100))
cases=(
  "missing||No such file or directory"
  "nothing||byte 1: the text ends where a value belongs"
  "cut|{\"traceEvents\":[|byte 17: the text ends where a value belongs"
  "trailing|{} x|byte 4: text after the value"
  "control|[{\"name\":\"a$(printf '\001')\"}]|byte 12: a control character inside a string"
  "escape|[{\"name\":\"\\u12\"}]|byte 11: \\u needs four hex digits"
  "number|[{\"ts\":01}]|byte 9: expected , or }"
  "infinite|[{\"ts\":1e999}]|byte 8: a number beyond the range of a double"
  "deep|[{\"a\":$deep|byte 69: nested too deeply"
  "scalar|5|byte 1: neither an object with traceEvents nor a list of events: not a timeline of zamto-msg monitor"
  "list|{}|byte 3: no traceEvents list: not a timeline of zamto-msg monitor"
  "entry|{\"traceEvents\":[1]}|byte 17: an event that is no object: not a timeline of zamto-msg monitor"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name text expected <<<"$entry"
  [ "$name" = missing ] || printf '%s' "$text" >"$scratch/$name.json"
  status=0
  "$msg_tool" chart "$scratch/$name.json" --svg "$scratch/$name.svg" 2>"$scratch/err" || status=$?
  expect_eq "$name: status" "$status" 1
  expect_eq "$name: the line" "$(cat "$scratch/err")" "zamto-msg: $scratch/$name.json: $expected"
  [ ! -e "$scratch/$name.svg" ] || fail "$name: an SVG was written"
done

status=0
"$msg_tool" chart "$timelines/empty.json" --svg "$scratch/no/such/folder.svg" 2>"$scratch/err" ||
  status=$?
expect_eq "an SVG that cannot be written: status" "$status" 1
expect_eq "an SVG that cannot be written: the line" "$(cat "$scratch/err")" \
  "zamto-msg: $scratch/no/such/folder.svg: No such file or directory"

finish
