#!/usr/bin/env bash
# zamto-msg: send into listen in the device layout, every field of the printed line and of the
# JSON object, a refused record reported while listening goes on, and the names listing.
# The script reruns itself inside zamto-sandbox.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly pipe=/data/vendor/location/zamto/zamto_pipe_1
readonly time_re='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z'

if [ "${1:-}" != --inside ]; then
  need_sandbox
  in_sandbox -- "$0" --inside 2>"$scratch/sandbox.err" || { cat "$scratch/sandbox.err" >&2; exit 1; }
  expect_nothing_left "device layout"
  finish
  exit
fi

# names: all ten modules with their queue index, all 74 message types.
names=$("$msg_tool" names)
expect_match "names: a module" "$names" $'\n  0x002  1  ZAMTO_MODULE_IPE\n'
expect_match "names: a type" "$names" $'\n   202  MSG_TYPE_IPE_RUN_PF\n'
json=$("$msg_tool" names --json)
expect_eq "names --json: modules" "$(grep -o '{"id":[0-9]*,"queue":[0-9],"name":"ZAMTO_MODULE_[A-Z]*"}' <<<"$json" | wc -l)" 10
expect_eq "names --json: types" "$(grep -o '{"value":[0-9]*,"name":"MSG_TYPE_[A-Z_]*"}' <<<"$json" | wc -l)" 74
expect_match "names --json: one object" "$json" \
  '^\{"modules":\[\{"id":1,"queue":0,"name":"ZAMTO_MODULE_IMC"\},.*\{"value":202,"name":"MSG_TYPE_IPE_RUN_PF"\}.*\]\}$'

# listen as IPE; three records, one refused record between them.
"$msg_tool" listen IPE --count 3 >"$scratch/lines" 2>"$scratch/listen.err" &
listener=$!
wait_for_line "$scratch/listen.err" "^zamto-msg: listening as ZAMTO_MODULE_IPE on $pipe$"
"$msg_tool" send --from IMC --to ipe --type IPE_RUN_PF --payload "01 00 00 00 41 42" 2>/dev/null ||
  fail "send --payload"
# 40 bytes whose watermark is zero: the library refuses the record.
printf '\050\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >"$pipe"
wait_for_line "$scratch/listen.err" "a record was refused"
"$msg_tool" send --from 0x8 --to 2 --type 12345 --text 'hi "x"' 2>/dev/null || fail "send --text"
printf 'A\001\\' | "$msg_tool" send --from ZAMTO_MODULE_SDP --to IPE --type msg_type_ipe_reset \
  --payload-file - 2>/dev/null || fail "send --payload-file -"
wait "$listener" || fail "listen --count 3 ended with $?"
mapfile -t lines <"$scratch/lines"
expect_eq "lines" "${#lines[@]}" 3
expect_match "hex payload" "${lines[0]}" \
  "^$time_re id=0 src=ZAMTO_MODULE_IMC dst=ZAMTO_MODULE_IPE type=MSG_TYPE_IPE_RUN_PF msg_size=46 payload_size=6 payload=010000004142 text=\"\.\.\.\.AB\"$"
expect_match "text payload, type by number" "${lines[1]}" \
  "^$time_re id=0 src=ZAMTO_MODULE_IGSN dst=ZAMTO_MODULE_IPE type=12345 msg_size=46 payload_size=6 payload=686920227822 text=\"hi \.x\.\"$"
expect_match "payload from stdin" "${lines[2]}" \
  "^$time_re id=0 src=ZAMTO_MODULE_SDP dst=ZAMTO_MODULE_IPE type=MSG_TYPE_IPE_RESET msg_size=43 payload_size=3 payload=41015c text=\"A\.\.\"$"

# listen --json: one object per record.
"$msg_tool" listen 0x2 --count 1 --json >"$scratch/json" 2>"$scratch/listen.err" &
listener=$!
wait_for_line "$scratch/listen.err" "listening as"
"$msg_tool" send --from IMC --to IPE --type 303 2>/dev/null || fail "send without a payload"
wait "$listener" || fail "listen --json ended with $?"
expect_match "json record" "$(cat "$scratch/json")" \
  "^\{\"time\":\"$time_re\",\"id\":0,\"src\":\"ZAMTO_MODULE_IMC\",\"src_id\":1,\"dst\":\"ZAMTO_MODULE_IPE\",\"dst_id\":2,\"type\":\"MSG_TYPE_IMC_POS_RESP\",\"type_id\":303,\"msg_size\":40,\"payload_size\":0,\"payload_hex\":\"\",\"payload_text\":\"\"\}$"

# A send nobody receives fails with the reason; bad payloads are refused before sending.
status=0
"$msg_tool" send --from IMC --to IGSD --type 1 2>"$scratch/err" || status=$?
expect_eq "send to a queue nobody opened" "$status" 1
expect_match "its reason" "$(tail -n 1 "$scratch/err")" \
  "^zamto-msg: /data/vendor/location/zamto/zamto_pipe_4: not sent to ZAMTO_MODULE_IGSD"
status=0
"$msg_tool" send --from IMC --to IPE --type 1 --payload 123 2>/dev/null || status=$?
expect_eq "odd hex digits" "$status" 2
head -c 4057 /dev/zero >"$scratch/big"
status=0
"$msg_tool" send --from IMC --to IPE --type 1 --payload-file "$scratch/big" 2>"$scratch/err" ||
  status=$?
expect_eq "payload too long for a record" "$status" 1
expect_match "its reason" "$(cat "$scratch/err")" "big: more than 4056 bytes"

finish
