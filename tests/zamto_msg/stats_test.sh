#!/usr/bin/env bash
# zamto-msg stats on a timeline written by the test with known figures: latencies by message
# type (nearest rank), the deepest backlog per queue, timer lateness and the timers that never
# ended, the drops; the table within 100 columns, JSON, standard input, and one line for a file
# that is no timeline.
source "$(dirname "$0")/../support/script_test_lib.sh"
require_tools jq

# One record: its send at $2 us, its receive at $3 us (none when empty), flow id $4.
record() {  # TYPE SRC DST SENT_US RECEIVED_US ID
  printf '{"ph":"X","cat":"queue","name":"send %s","pid":100,"tid":100,"ts":%s,"dur":1,' "$1" "$4"
  printf '"args":{"src":"%s","dst":"%s","type":"%s","result":0}},\n' "$2" "$3" "$1"
  printf '{"ph":"s","cat":"queue","name":"record","id":%s,"pid":100,"tid":100,"ts":%s},\n' "$6" "$4"
  [ -n "$5" ] || return 0
  printf '{"ph":"X","cat":"queue","name":"receive %s","pid":200,"tid":200,"ts":%s,"dur":1,' "$1" "$5"
  printf '"args":{"src":"%s","dst":"%s","type":"%s","module":"%s"}},\n' "$2" "$3" "$1" "$3"
  printf '{"ph":"f","bp":"e","cat":"queue","name":"record","id":%s,"pid":200,"tid":200,"ts":%s},\n' \
    "$6" "$5"
}
{
  echo '['
  # Ten requests, one at a time, 10 to 100 us on their way.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    record MSG_TYPE_IPE_RUN_PF IMC IPE $((i * 1000)) $((i * 1000 + i * 10)) "$i"
  done
  # Three answers at once, so that IMC's queue holds three; one more, never received, later.
  record MSG_TYPE_IMC_POS_RESP IPE IMC 50000 50100 11
  record MSG_TYPE_IMC_POS_RESP IPE IMC 50001 50200 12
  record MSG_TYPE_IMC_POS_RESP IPE IMC 50002 50300 13
  record MSG_TYPE_IMC_POS_RESP IPE IMC 60000 "" 14
  for late in 5 25 15; do
    printf '{"ph":"i","s":"t","cat":"timer","name":"expiry X","pid":100,"tid":100,"ts":70000,'
    printf '"args":{"module":"IMC","type":"X","lateness_us":%s}},\n' "$late"
  done
  for end in cancelled pending; do
    printf '{"ph":"X","cat":"timer","name":"timer X","pid":100,"tid":100,"ts":1,"dur":5,'
    printf '"args":{"module":"IMC","type":"X","handle":"100/0x1","end":"%s"}},\n' "$end"
  done
  printf '{"ph":"X","cat":"timer","name":"timer X","pid":100,"tid":100,"ts":1,"dur":5,'
  printf '"args":{"module":"IMC","type":"X","handle":"100/0x2","end":"expired"}}\n'
} >"$scratch/run.json"

"$msg_tool" stats --json "$scratch/run.json" >"$scratch/stats.json" || fail "stats --json: $?"
figures() { jq -c "$1" "$scratch/stats.json"; }
expect_eq "requests: count and latency" \
  "$(figures '.types[] | select(.type == "MSG_TYPE_IPE_RUN_PF") | [.records, .latency_us.count,
     .latency_us.median, .latency_us.p90, .latency_us.p99, .latency_us.max]')" \
  "[10,10,50,90,100,100]"
expect_eq "answers: one never received" \
  "$(figures '.types[] | select(.type == "MSG_TYPE_IMC_POS_RESP") | [.records, .one_ended,
     .latency_us.median, .latency_us.max]')" "[4,1,199,298]"
expect_eq "deepest backlogs" "$(figures '[.queues[] | [.module, .deepest]]')" \
  '[["IMC",3],["IPE",1]]'
expect_eq "timers" \
  "$(figures '.timers[] | [.module, .lateness_us.count, .lateness_us.median,
     .lateness_us.p99, .lateness_us.max, .never_ended]')" '["IMC",3,15,25,25,1]'

"$msg_tool" stats - <"$scratch/run.json" >"$scratch/stats.txt" || fail "stats -: $?"
expect_eq "the table's widest line" "$(awk '{ if (length > w) w = length } END { print w <= 100 }' \
  "$scratch/stats.txt")" 1
expect_match "the table's request line" "$(grep '^MSG_TYPE_IPE_RUN_PF ' "$scratch/stats.txt")" \
  '^MSG_TYPE_IPE_RUN_PF +10 +0 +0 +50\.0 +90\.0 +100\.0 +100\.0$'

printf 'not json' >"$scratch/bad.json"
status=0
"$msg_tool" stats "$scratch/bad.json" 2>"$scratch/err" >/dev/null || status=$?
expect_eq "no timeline: status" "$status" 1
expect_eq "no timeline: one line" "$(wc -l <"$scratch/err")" 1
expect_match "no timeline: the line" "$(cat "$scratch/err")" "^zamto-msg: $scratch/bad.json: "

finish
