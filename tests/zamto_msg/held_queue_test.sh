#!/usr/bin/env bash
# zamto-msg on the host settings: listen refuses a queue a running module holds, and the module
# still gets its messages; --take-over takes it anyway. A failed send says, in its own line
# even with the library's log silenced, whether the module is not running or went away.
source "$(dirname "$0")/../support/script_test_lib.sh"
export ZAMTO_PIPE_PREFIX=$scratch/zamto_pipe_ ZAMTO_ALARM_SOCKET=$scratch/alarm_svc
export ZAMTO_CONF_PATH=$scratch/zamto_os.conf
printf 'DEBUG_LEVEL = 2\n' >"$ZAMTO_CONF_PATH"
# The library's own lines are not what is checked here; the tool's lines stand alone.
export ANDROID_LOG_TAGS='*:s'
readonly ipe_pipe=${ZAMTO_PIPE_PREFIX}1 igsd_pipe=${ZAMTO_PIPE_PREFIX}4

send_text() {  # TEXT
  "$msg_tool" send --from IMC --to IPE --type IPE_RUN_PF --text "$1" 2>>"$scratch/send.err" ||
    fail "send $1: $(cat "$scratch/send.err")"
}

# The module: a listener that holds IPE's queue.
"$msg_tool" listen IPE --count 2 >"$scratch/module.out" 2>"$scratch/module.err" &
module=$!
wait_for_line "$scratch/module.err" "listening as ZAMTO_MODULE_IPE"

status=0
"$msg_tool" listen IPE --count 1 >"$scratch/second.out" 2>"$scratch/second.err" || status=$?
expect_eq "listen on a held queue: status" "$status" 1
expect_eq "listen on a held queue: the line" "$(cat "$scratch/second.err")" \
  "zamto-msg: $ipe_pipe: the queue of ZAMTO_MODULE_IPE is held by a running process (--take-over takes it)"
send_text first
wait_for_line "$scratch/module.out" 'text="first"$'

# --take-over: the record goes to the new listener, the module is cut off.
"$msg_tool" listen IPE --take-over --count 1 >"$scratch/taker.out" 2>"$scratch/taker.err" &
taker=$!
wait_for_line "$scratch/taker.err" "listening as ZAMTO_MODULE_IPE"
send_text second
wait "$taker" || fail "listen --take-over ended with $?"
expect_match "--take-over: the record" "$(cat "$scratch/taker.out")" 'text="second"$'
expect_eq "--take-over: the module got none of it" "$(grep -c second "$scratch/module.out")" 0
kill "$module" 2>/dev/null
wait "$module" 2>/dev/null || true

# A failed send: one line naming the path and the case.
cases=(
  "rm -f $igsd_pipe|No such file or directory (no pipe: the module is not running)"
  "mkfifo $igsd_pipe|No such device or address (no reader: the module went away)"
)
for entry in "${cases[@]}"; do
  ${entry%%|*}
  status=0
  "$msg_tool" send --from IMC --to IGSD --type 1 2>"$scratch/err" ||
    status=$?
  expect_eq "send, ${entry#*|}: status" "$status" 1
  expect_eq "send, ${entry#*|}: the line" "$(cat "$scratch/err")" \
    "zamto-msg: $igsd_pipe: not sent to ZAMTO_MODULE_IGSD: ${entry#*|}"
done

finish
