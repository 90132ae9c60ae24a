#!/usr/bin/env bash
# What the monitor shows of a send, in its lines, its JSON and its timeline alike: a failed
# send's system error by name (no pipe, no reader, a full queue, not a FIFO), the bytes after
# the header with --payload N and none without it, and a process name's control characters
# escaped in the text lines as in JSON.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools jq

printf 'DEBUG_LEVEL = 0\n' >"$scratch/test.conf"
export ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_"
export ZAMTO_ALARM_SOCKET="$scratch/no_alarm_service"
readonly queue=$scratch/pipe_1  # IPE's

# A process named with an escape sequence; an emulated one is named after its emulator.
sender=$msg_tool
if [ -z "${ZAMTO_TEST_EMULATOR:-}" ]; then
  sender=$scratch/$'zm\e[2J'
  ln -s "$msg_tool" "$sender"
fi
send() {  # TYPE [SEND-ARGS...]: a record from IMC to IPE
  local type=$1
  shift
  "$sender" send --from IMC --to IPE --type "$type" "$@" 2>/dev/null
}

"$msg_tool" monitor --payload 3 --timeline "$scratch/timeline.json" >"$scratch/lines" \
  2>"$scratch/lines.err" &
text_monitor=$!
"$msg_tool" monitor --json --payload 3 >"$scratch/json" 2>"$scratch/json.err" &
json_monitor=$!
"$msg_tool" monitor >"$scratch/plain" 2>"$scratch/plain.err" &
plain_monitor=$!
for out in lines json plain; do wait_for_line "$scratch/$out.err" "monitor: watching"; done

send 9001 && fail "a send without a pipe went through"
mkfifo "$queue"
send 9002 && fail "a send without a reader went through"
exec 3<>"$queue"  # a reader that never reads
send 9003 --text 'hi!' || fail "a send with a reader failed"
head -c 4056 /dev/zero >"$scratch/payload"
for _ in $(seq 20); do send 9004 --payload-file "$scratch/payload" || break; done
exec 3<&-
rm "$queue"
: >"$queue"
send 9005 && fail "a send into a file went through"
rm "$queue"
ln -s "$scratch/elsewhere" "$queue"
send 9006 && fail "a send into a symlink went through"

sleep 1  # the monitors hold events half a second
kill -TERM "$text_monitor" "$json_monitor" "$plain_monitor"
wait "$text_monitor" "$json_monitor" "$plain_monitor" || fail "a monitor ended with $?"

# Types no name is given to, so that each shows as its number.
errors='9001 ENOENT (no pipe)|9002 ENXIO (no reader)|9004 EAGAIN (queue full)'
errors+='|9005 EINVAL (not a FIFO)|9006 ELOOP (not a FIFO)'
expect_eq "errors in the lines" \
  "$(grep -E '^[0-9.]+ send .* result=22 ' "$scratch/lines" |
       sed -E 's/.* type=([0-9]+) .* error=(.*) dur_us=.*/\1 \2/' | uniq | paste -sd'|')" "$errors"
expect_eq "errors in JSON" \
  "$(jq -r 'select(.event == "send" and .result == 22) | "\(.type) \(.error)"' "$scratch/json" |
       uniq | paste -sd'|')" "$errors"
expect_eq "errors in the timeline" \
  "$(jq -r '.[] | select(.ph == "X" and .args.result == 22) | "\(.args.type) \(.args.error)"' \
       "$scratch/timeline.json" | uniq | paste -sd'|')" "$errors"
expect_eq "the payload in the lines" \
  "$(grep -E ' send .* type=9003 ' "$scratch/lines" | grep -o ' payload=[0-9a-f]*$')" " payload=686921"
expect_eq "the payload in JSON" \
  "$(jq -r 'select(.event == "send" and .type == "9003") | .payload' "$scratch/json")" 686921
expect_eq "payloads shown without --payload" "$(grep -c 'payload=' "$scratch/plain")" 0
if [ -z "${ZAMTO_TEST_EMULATOR:-}" ]; then
  expect_eq "raw control characters in the lines" "$(grep -c $'\e' "$scratch/lines")" 0
  expect_eq "the process name, escaped" \
    "$(grep -m 1 -o ' process=[^ ]*' "$scratch/lines")" ' process=zm\u001b[2J'
fi
finish
