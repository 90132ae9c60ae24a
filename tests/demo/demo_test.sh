#!/usr/bin/env bash
# The demo: a short run ends with the summary line, nothing lost and nothing leaked, on the host
# settings and in the device layout; zamto-msg listen and send can stand in for IPE.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly summary_re='^summary: exchanges=([0-9]+) lost=([0-9]+) leaked_blocks=([0-9]+) rtt_median_us=[0-9]+ rtt_p99_us=[0-9]+ timer_late_median_us=-?[0-9]+$'

check_clean_run() {  # WHERE OUTPUT-FILE LOG-FILE STATUS
  expect_eq "$1: status" "$4" 0
  local last
  last=$(tail -n 1 "$2")
  expect_match "$1: summary" "$last" "$summary_re"
  expect_eq "$1: figures" "${BASH_REMATCH[1]:-} ${BASH_REMATCH[2]:-} ${BASH_REMATCH[3]:-}" "5 0 0"
  expect_eq "$1: both leak reports" "$(grep -c 'leak report: 0 blocks live' "$2")" 2
  expect_eq "$1: the library's reports" "$(grep -c 'Total Memory leak cnt=0 ' "$3")" 2
}

if [ "${1:-}" = --inside ]; then
  status=0
  "$demo" --count 5 --interval-ms 20 >"$2/out" 2>"$2/log" || status=$?
  check_clean_run "device layout" "$2/out" "$2/log" "$status"

  # listen takes IPE's place; send answers the first request by hand.
  "$msg_tool" listen IPE --count 4 >"$2/ipe" 2>"$2/listen.err" &
  listener=$!
  wait_for_line "$2/listen.err" "listening as"
  status=0
  "$programs/demo/zamto-demo-imc" --count 2 --interval-ms 20 --guard-ms 2000 >"$2/imc" \
    2>"$2/imc.err" &
  imc=$!
  wait_for_line "$2/ipe" "type=MSG_TYPE_IPE_RUN_PF .*payload=01000000 "
  "$msg_tool" send --from IPE --to IMC --type IMC_POS_RESP --payload 01000000 2>/dev/null ||
    fail "the hand-made answer was not sent"
  wait "$imc" || status=$?
  wait "$listener" || fail "listen ended with $?"
  expect_eq "stand-ins: IMC's status" "$status" 1
  [ "$status" = 1 ] || cat "$2/imc.err" >&2
  expect_match "stand-ins: summary" "$(tail -n 1 "$2/imc")" "$summary_re"
  expect_eq "stand-ins: figures" "${BASH_REMATCH[1]:-} ${BASH_REMATCH[2]:-}" "1 1"
  grep -q "IMC: IPE sent no leak report" "$2/imc" || fail "stand-ins: no word on IPE's report"
  expect_eq "stand-ins: what IPE's queue got" \
    "$(sed 's/.* type=\([A-Z_]*\) .*/\1/' "$2/ipe" | tr '\n' ' ')" \
    "MSG_TYPE_IPE_RESET MSG_TYPE_IPE_RUN_PF MSG_TYPE_IPE_RUN_PF MSG_TYPE_IPE_DEBUG_REQUEST "
  finish
  exit
fi

# On the host settings: pipes and alarm socket in a folder of the test's own, no daemon.
printf 'DEBUG_LEVEL = 2\n' >"$scratch/test.conf"
status=0
ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_" \
  ZAMTO_ALARM_SOCKET="$scratch/alarm_svc" "$demo" --count 5 --interval-ms 20 \
  >"$scratch/out" 2>"$scratch/log" || status=$?
check_clean_run "host settings" "$scratch/out" "$scratch/log" "$status"
[ -p "$scratch/pipe_0" ] && [ -p "$scratch/pipe_1" ] || fail "host settings: pipes not where asked"

need_sandbox
in_sandbox -- "$0" --inside "$scratch" 2>"$scratch/sandbox.err" || {
  cat "$scratch/sandbox.err" >&2
  exit 1
}
expect_nothing_left "device layout"
finish
