#!/usr/bin/env bash
# zamto-sandbox --trace with the demo, as scripts/run.sh --trace runs it: the demo ends as
# without it, and it leaves a timeline that loads as JSON (every receive has its flow from a
# send, a track per process, no drop mark) and a chart that xmllint accepts, with one
# arrow per record.
source "$(dirname "$0")/../support/script_test_lib.sh"
need_sandbox
require_tools jq xmllint:libxml2-utils

mkdir "$scratch/trace"
status=0
in_sandbox --trace "$scratch/trace/timeline.json" --chart "$scratch/trace/flow.svg" -- \
  "$demo" --count 10 >"$scratch/out" 2>"$scratch/err" || status=$?
expect_eq "the demo's status" "$status" 0
expect_match "the demo's summary" "$(cat "$scratch/out")" "summary: exchanges=10 lost=0 leaked_blocks=0 "
expect_match "where they are, in one line" "$(grep '^zamto-sandbox: timeline' "$scratch/err")" \
  "^zamto-sandbox: timeline in $scratch/trace/timeline\\.json \\(open it in https://ui\\.perfetto\\.dev or chrome://tracing\\), sequence chart in $scratch/trace/flow\\.svg \\(any browser\\)$"
expect_nothing_left "with --trace"

timeline=$scratch/trace/timeline.json
check_demo_timeline "$timeline"
count() {  # JQ-FILTER: the number it yields from the timeline
  jq "$1" "$timeline" || fail "jq cannot read the timeline with $1"
}
receives=$(count '[.[] | select(.ph == "X" and (.name | startswith("receive ")))] | length')
[ "$receives" -ge 20 ] || fail "only $receives receives in the timeline"
expect_eq "expiries" "$(count '[.[] | select(.ph == "i" and .cat == "timer"
  and (.name | startswith("expiry ")))] | length')" 10

svg=$scratch/trace/flow.svg
xmllint --noout "$svg" || fail "xmllint refuses the chart"
records=$(count '[.[] | select(.ph == "X" and (.name | startswith("send ")))] | length')
expect_eq "arrows, one per record" \
  "$(xmllint --xpath "count(//*[local-name()='g'][contains(concat(' ', @class, ' '), ' record ')])" "$svg")" \
  "$records"
expect_eq "arrows for records whose other end is missing" \
  "$(xmllint --xpath "count(//*[local-name()='g'][contains(@class, 'unmatched')])" "$svg")" 0

finish
