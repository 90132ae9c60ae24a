#!/usr/bin/env bash
# zamto-msg chart at length: a 500-exchange timeline made here (a paced request, its answer, a
# guard timer started and cancelled around each) draws in pages that rsvg-convert renders,
# each with the module heads and its time range; --svg names the pages; --from, --to and
# --module select.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools xmllint:libxml2-utils rsvg-convert:librsvg2-bin

# Exchange k at k ms: the pace timer's expiry, the request (sent +10 us, received +40), the
# guard started at +12 and cancelled at +85 (its span too), the answer (+60, +80); every 100th
# exchange also a heartbeat to SDP. Seven moments an exchange: 3,500 rows, four pages. The
# request's flow takes its slice's category, as viewers bind it; the answer's the older "flow".
timeline=$scratch/exchanges.json
awk 'BEGIN {
  print "["
  for (k = 0; k < 500; k++) {
    b = k * 1000
    printf "{\"ph\":\"i\",\"s\":\"t\",\"cat\":\"timer\",\"name\":\"expiry PACE\",\"pid\":1,\"tid\":3,\"ts\":%d,\"args\":{\"module\":\"IMC\",\"type\":\"PACE\",\"lateness_us\":5}},\n", b
    printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"send RUN_PF\",\"pid\":1,\"tid\":1,\"ts\":%d,\"dur\":2,\"args\":{\"src\":\"IMC\",\"dst\":\"IPE\",\"type\":\"RUN_PF\",\"result\":0}},\n", b + 10
    printf "{\"ph\":\"s\",\"cat\":\"queue\",\"name\":\"record\",\"id\":%d,\"pid\":1,\"tid\":1,\"ts\":%d},\n", 2 * k, b + 10
    printf "{\"ph\":\"i\",\"s\":\"t\",\"cat\":\"timer\",\"name\":\"timer start GUARD\",\"pid\":1,\"tid\":1,\"ts\":%d,\"args\":{\"module\":\"IMC\",\"type\":\"GUARD\"}},\n", b + 12
    printf "{\"ph\":\"X\",\"cat\":\"timer\",\"name\":\"timer GUARD\",\"pid\":1,\"tid\":1,\"ts\":%d,\"dur\":73,\"args\":{\"module\":\"IMC\",\"type\":\"GUARD\",\"handle\":\"1/0x%x\"}},\n", b + 12, 4096 + k
    printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"receive RUN_PF\",\"pid\":2,\"tid\":2,\"ts\":%d,\"dur\":1,\"args\":{\"src\":\"IMC\",\"dst\":\"IPE\",\"type\":\"RUN_PF\",\"module\":\"IPE\"}},\n", b + 40
    printf "{\"ph\":\"f\",\"bp\":\"e\",\"cat\":\"flow\",\"name\":\"record\",\"id\":%d,\"pid\":2,\"tid\":2,\"ts\":%d},\n", 2 * k, b + 40
    printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"send POS_RESP\",\"pid\":2,\"tid\":2,\"ts\":%d,\"dur\":2,\"args\":{\"src\":\"IPE\",\"dst\":\"IMC\",\"type\":\"POS_RESP\",\"result\":0}},\n", b + 60
    printf "{\"ph\":\"s\",\"cat\":\"flow\",\"name\":\"record\",\"id\":%d,\"pid\":2,\"tid\":2,\"ts\":%d},\n", 2 * k + 1, b + 60
    printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"receive POS_RESP\",\"pid\":1,\"tid\":2,\"ts\":%d,\"dur\":1,\"args\":{\"src\":\"IPE\",\"dst\":\"IMC\",\"type\":\"POS_RESP\",\"module\":\"IMC\"}},\n", b + 80
    printf "{\"ph\":\"f\",\"bp\":\"e\",\"cat\":\"flow\",\"name\":\"record\",\"id\":%d,\"pid\":1,\"tid\":2,\"ts\":%d},\n", 2 * k + 1, b + 80
    if (k % 100 == 50)
      printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"send HEARTBEAT\",\"pid\":1,\"tid\":1,\"ts\":%d,\"dur\":2,\"args\":{\"src\":\"IMC\",\"dst\":\"SDP\",\"type\":\"HEARTBEAT\",\"result\":0}},\n", b + 40
    printf "{\"ph\":\"i\",\"s\":\"t\",\"cat\":\"timer\",\"name\":\"timer cancel GUARD\",\"pid\":1,\"tid\":1,\"ts\":%d,\"args\":{\"module\":\"IMC\",\"type\":\"GUARD\"}}%s\n", b + 85, k < 499 ? "," : ""
  }
  print "]"
}' >"$timeline"

svg_count() {  # SVG-FILE XPATH
  xmllint --xpath "count($2)" "$1"
}
with_class() {  # CLASS: elements whose class list holds it
  echo "//*[local-name()='g'][contains(concat(' ', @class, ' '), ' $1 ')]"
}
heads() {  # SVG-FILE: the module heads in order
  xmllint --xpath "$(with_class head)/*[local-name()='text']/text()" "$1" | tr '\n' ' '
}
caption() {  # SVG-FILE
  xmllint --xpath "//*[local-name()='text'][@class='caption']/text()" "$1"
}

mkdir "$scratch/pages"
"$msg_tool" chart "$timeline" --svg "$scratch/pages/flow.svg" || fail "chart ended with $?"
expect_eq "the pages written" "$(cd "$scratch/pages" && ls | sort -V | tr '\n' ' ')" \
  "flow.svg flow-2.svg flow-3.svg flow-4.svg "
declare -A marks
for page in 1 2 3 4; do
  svg=$scratch/pages/flow$([ "$page" = 1 ] || echo "-$page").svg
  xmllint --noout "$svg" || fail "page $page: xmllint refuses it"
  rsvg-convert "$svg" -o "$scratch/page.png" || fail "page $page: rsvg-convert refuses it"
  expect_match "page $page: its heads" "$(heads "$svg")" "^IMC IPE (SDP )?$"
  expect_match "page $page: its caption" "$(caption "$svg")" \
    "^zamto-msg chart, page $page of 4: \\+[0-9.]+ ms to \\+[0-9.]+ ms$"
  for mark in record timer timer-start timer-cancel expiry; do
    marks[$mark]=$((${marks[$mark]:-0} + $(svg_count "$svg" "$(with_class "$mark")")))
  done
done
for mark in record:1005 timer:500 timer-start:500 timer-cancel:500 expiry:500; do
  expect_eq "${mark%:*} marks over the pages" "${marks[${mark%:*}]}" "${mark#*:}"
done
expect_eq "page 1's time range" "$(caption "$scratch/pages/flow.svg")" \
  "zamto-msg chart, page 1 of 4: +0.000 ms to +142.080 ms"

# Standard output holds the first page, and says so.
"$msg_tool" chart - <"$timeline" >"$scratch/first.svg" 2>"$scratch/err" || fail "chart - ended with $?"
expect_eq "standard output: the first page" "$(caption "$scratch/first.svg")" \
  "zamto-msg chart, page 1 of 4: +0.000 ms to +142.080 ms"
expect_eq "standard output: the line" "$(cat "$scratch/err")" \
  "zamto-msg: standard output holds page 1 of 4; --svg FILE writes them all"

# A window: exchanges 100 to 199 and the expiry at 200 ms, one page.
"$msg_tool" chart "$timeline" --from 100 --to 200 --svg "$scratch/window.svg" ||
  fail "chart --from --to ended with $?"
expect_eq "window: its records" "$(svg_count "$scratch/window.svg" "$(with_class record)")" 201
expect_eq "window: its caption" "$(caption "$scratch/window.svg")" \
  "zamto-msg chart, page 1 of 1: +100.000 ms to +200.000 ms"
# A module: SDP's heartbeats only, with their senders.
"$msg_tool" chart "$timeline" --module sdp --svg "$scratch/sdp.svg" || fail "chart --module ended with $?"
expect_eq "module: its records" "$(svg_count "$scratch/sdp.svg" "$(with_class record)")" 5
expect_eq "module: its heads" "$(heads "$scratch/sdp.svg")" "IMC SDP "

status=0
"$msg_tool" chart "$timeline" --module NONE 2>"$scratch/err" >/dev/null || status=$?
expect_eq "no such module: status" "$status" 1
expect_eq "no such module: the line" "$(cat "$scratch/err")" \
  "zamto-msg: $timeline: no module NONE in the timeline"
for window in "--from x" "--to -1" "--from 5 --to 4"; do
  status=0
  # shellcheck disable=SC2086
  "$msg_tool" chart "$timeline" $window 2>"$scratch/err" >/dev/null || status=$?
  expect_eq "$window: status" "$status" 2
  expect_match "$window: the line" "$(cat "$scratch/err")" "^zamto-msg: .*\\(see zamto-msg --help\\)$"
done

finish
