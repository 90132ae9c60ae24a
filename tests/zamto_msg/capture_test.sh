#!/usr/bin/env bash
# zamto-msg capture beside a demo run, read by Debian's tshark with the dissector: every record
# sent is received, each with its type, id, source and destination, as many requests and answers
# as the demo counts, no record the dissector finds malformed; a capture cut by SIGKILL reads to
# its last whole packet; stats reads the capture; replay sends what IPE got into a listener that
# receives the same records in the same order.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools tshark jq
readonly dissector=$build/tools/zamto-msg/capture/zamto_os_api.lua
readonly exchanges=6

printf 'DEBUG_LEVEL = 1\n' >"$scratch/test.conf"
export ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_"
export ZAMTO_ALARM_SOCKET="$scratch/no_alarm_service"

# A demo run captured from its start into FILE; the capture ends with SIGNAL.
capture_demo() {  # FILE SIGNAL
  "$msg_tool" capture "$1" 2>"$1.err" &
  local capture=$!
  wait_for_line "$1.err" "capture: watching"
  "$demo" --count "$exchanges" --interval-ms 10 >"$scratch/demo.out" 2>/dev/null ||
    fail "the demo ended with $?"
  sleep 1.5  # the capture is at most a second behind: it holds events to put them in order
  kill -"$2" "$capture"
  wait "$capture" || true
}
# tshark's fields of the capture's packets, one line each, into $scratch/fields; tshark's own
# status in $read_status.
fields() {  # FILE FILTER FIELD...
  local file=$1 filter=$2
  shift 2
  local args=()
  for field in "$@"; do args+=(-e "$field"); done
  read_status=0
  tshark -X lua_script:"$dissector" -r "$file" -Y "$filter" -T fields -E separator=' ' \
    "${args[@]}" >"$scratch/fields" 2>/dev/null || read_status=$?
}

capture_demo "$scratch/demo.pcapng" INT
expect_match "the capture's summary" "$(tail -n 1 "$scratch/demo.pcapng.err")" \
  'capture: [0-9]+ events captured, 0 dropped, 0 records lost$'
record='zamto.msg.type zamto.msg.id zamto.msg.src zamto.msg.dst'
fields "$scratch/demo.pcapng" 'zamto.kind == 2 && zamto.result == 0' $record
expect_eq "tshark read the capture" "$read_status" 0
sends=$(sort "$scratch/fields")
fields "$scratch/demo.pcapng" 'zamto.kind == 3' $record
receives=$(sort "$scratch/fields")
expect_eq "every record sent is received, with its type, id, source and destination" \
  "$receives" "$sends"
expect_eq "requests (IMC to IPE)" "$(grep -c '^202 [0-9]* 0x00000001 0x00000002$' <<<"$sends")" \
  "$exchanges"
expect_eq "answers (IPE to IMC)" "$(grep -c '^303 [0-9]* 0x00000002 0x00000001$' <<<"$sends")" \
  "$exchanges"
fields "$scratch/demo.pcapng" '_ws.expert' frame.number
expect_eq "records the dissector finds malformed" "$(wc -l <"$scratch/fields")" 0
tshark -X lua_script:"$dissector" -r "$scratch/demo.pcapng" -Y 'zamto.kind == 2' \
  >"$scratch/sends" 2>/dev/null
expect_match "a record's line" "$(head -n 1 "$scratch/sends")" \
  'ZAMTO .* send pid=[0-9]+ queue=ZAMTO_MODULE_IPE ZAMTO_MODULE_IMC -> ZAMTO_MODULE_IPE MSG_TYPE_IPE_RESET id=0$'

"$msg_tool" stats --json "$scratch/demo.pcapng" >"$scratch/stats.json" || fail "stats: $?"
expect_eq "stats of the capture: requests, all with both ends" \
  "$(jq -c '.types[] | select(.type == "MSG_TYPE_IPE_RUN_PF") | [.records, .one_ended]' \
       "$scratch/stats.json")" "[$exchanges,0]"

# Cut by SIGKILL: every whole packet reads; a torn last block is tshark's status 2.
capture_demo "$scratch/killed.pcapng" KILL
fields "$scratch/killed.pcapng" 'zamto' zamto.kind
[ "$read_status" = 0 ] || [ "$read_status" = 2 ] || fail "tshark ended with $read_status"
[ "$(wc -l <"$scratch/fields")" -gt "$((2 * exchanges))" ] ||
  fail "only $(wc -l <"$scratch/fields") packets read after SIGKILL"

# Replay: what IPE received, sent again into a listener in IPE's place.
fields "$scratch/demo.pcapng" 'zamto.kind == 2 && zamto.result == 0 && zamto.queue == 2' \
  zamto.msg.id zamto.msg.type zamto.msg.size
captured=$(cat "$scratch/fields")
count=$(wc -l <<<"$captured")
"$msg_tool" listen IPE --json --count "$count" >"$scratch/replayed" 2>"$scratch/listen.err" &
listener=$!
wait_for_line "$scratch/listen.err" "listening as ZAMTO_MODULE_IPE"
"$msg_tool" replay "$scratch/demo.pcapng" --to IPE --speed 20 2>"$scratch/replay.err" ||
  fail "replay: $(cat "$scratch/replay.err")"
wait "$listener" || fail "the listener ended with $?"
expect_eq "the records replayed, in order" \
  "$(jq -r '"\(.id) \(.type_id) \(.msg_size)"' "$scratch/replayed")" "$captured"
expect_eq "replay's line" "$(grep '^zamto-msg:' "$scratch/replay.err")" \
  "zamto-msg: $count records replayed into ZAMTO_MODULE_IPE"

# A damaged capture is refused, saying where, and nothing is sent.
head -c 100 "$scratch/demo.pcapng" >"$scratch/damaged.pcapng"
printf '\x01\x02\x03\x04\xff\xff\xff\x7f' >>"$scratch/damaged.pcapng"
status=0
"$msg_tool" replay "$scratch/damaged.pcapng" --to IPE 2>"$scratch/err" || status=$?
expect_eq "damaged: status" "$status" 1
expect_match "damaged: the line" "$(grep '^zamto-msg:' "$scratch/err")" \
  "^zamto-msg: $scratch/damaged.pcapng: byte [0-9]+: "

finish
