#!/usr/bin/env bash
# zamto-msg chart against hostile timelines: 40 MB files under a 1 GiB address limit end with
# one line each (refused, or read whole and then refused), 100,000 module names are read in
# seconds, and strings that XML cannot hold (noncharacters, bytes that are not UTF-8, lone
# surrogates, control characters) still give a well-formed document, which a real XML parser
# reads; a number beyond a double's range is refused.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools xmllint:libxml2-utils python3

# Both XML parsers accept the SVG.
well_formed() {  # WHAT SVG-FILE
  xmllint --noout "$2" 2>"$scratch/xml-err" || fail "$1: xmllint refuses it: $(head -2 "$scratch/xml-err")"
  python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$2" 2>"$scratch/xml-err" ||
    fail "$1: xml.etree refuses it: $(tail -1 "$scratch/xml-err")"
}

# One line on standard error and status 1, under a 1 GiB address limit.
ends_with_one_line() {  # WHAT TIMELINE EXPECTED-LINE
  local status=0
  (ulimit -v 1048576 && exec "$msg_tool" chart "$2" --module NONE) >/dev/null 2>"$scratch/err" ||
    status=$?
  expect_eq "$1: status" "$status" 1
  expect_eq "$1: the line" "$(cat "$scratch/err")" "$3"
}

# A sanitizer reserves terabytes of address space, and an emulator its guest's: there, no
# address limit holds.
if [ -n "${ZAMTO_SANITIZE:-}" ] || [ -n "${ZAMTO_TEST_EMULATOR:-}" ]; then
  echo "the 1 GiB address limit is not tried under a sanitizer or an emulator"
else
  awk 'BEGIN { printf "{\"traceEvents\":[0"; for (i = 0; i < 20000000; i++) printf ",0"; print "]}" }' \
    >"$scratch/zeros.json"
  ends_with_one_line "40 MB of zeros" "$scratch/zeros.json" \
    "zamto-msg: $scratch/zeros.json: byte 17: an event that is no object: not a timeline of zamto-msg monitor"
  # The smallest sends, each at a moment of its own, in the open array form: all kept.
  awk 'BEGIN { print "["
    for (i = 0; i < 800000; i++) printf "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"send t\",\"ts\":%d},\n", i }' \
    >"$scratch/sends.json"
  ends_with_one_line "40 MB of sends" "$scratch/sends.json" \
    "zamto-msg: $scratch/sends.json: no module NONE in the timeline"
fi

# 100,000 modules, each sending to itself: read and paged in seconds (a generous bound).
awk 'BEGIN { print "["
  for (i = 0; i < 100000; i++)
    printf "%s{\"ph\":\"X\",\"cat\":\"queue\",\"name\":\"send t\",\"ts\":%d,\"args\":{\"src\":\"m%d\",\"dst\":\"m%d\"}}\n", i ? "," : "", i, i, i
  print "]" }' >"$scratch/names.json"
status=0
timeout 60 "$msg_tool" chart "$scratch/names.json" --module m99999 --svg "$scratch/names.svg" ||
  status=$?
expect_eq "100,000 module names: status" "$status" 0
well_formed "100,000 module names" "$scratch/names.svg"

# Strings XML cannot hold, as escapes and as raw bytes.
bad_strings=(
  'noncharacter|\uffff \ufffe \ufdd0 \ud83f\udfff'
  "raw noncharacter|$(printf '\357\277\276')"
  "invalid UTF-8|$(printf '\377 \300\200 \355\240\200 \364\220\200\200 \342\202')"
  'lone surrogates|\ud800 \udc00 \ud800\u0041 \udbff\ud800\udc00 \ud800\n'
  'control characters|\u0000 \u0001 \u001b[31m \u007f'
)
for entry in "${bad_strings[@]}"; do
  name=${entry%%|*} text=${entry#*|}
  printf '[{"ph":"X","cat":"queue","name":"send %s","ts":1,"args":{"src":"%s","dst":"B"}},' \
    "$text" "$text" >"$scratch/bad.json"
  printf '{"ph":"i","cat":"timer","name":"expiry %s","ts":2,"args":{"module":"%s"}}]' \
    "$text" "$text" >>"$scratch/bad.json"
  status=0
  "$msg_tool" chart "$scratch/bad.json" --svg "$scratch/bad.svg" || status=$?
  expect_eq "$name: status" "$status" 0
  well_formed "$name" "$scratch/bad.svg"
done

status=0
printf '[{"ph":"X","cat":"queue","name":"send t","ts":1e999}]' >"$scratch/infinite.json"
"$msg_tool" chart "$scratch/infinite.json" --svg "$scratch/infinite.svg" 2>"$scratch/err" ||
  status=$?
expect_eq "1e999: status" "$status" 1
expect_eq "1e999: the line" "$(cat "$scratch/err")" \
  "zamto-msg: $scratch/infinite.json: byte 47: a number beyond the range of a double"
[ ! -e "$scratch/infinite.svg" ] || fail "1e999: an SVG was written"

finish
