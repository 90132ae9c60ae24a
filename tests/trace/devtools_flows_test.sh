#!/usr/bin/env bash
# Chrome DevTools' trace engine (npm @paulirish/trace_engine, installed here into the build
# tree) binds every flow of a demo run's timeline from its send's slice to its receive's,
# across the two processes too: each flow end in its slice's category and time, in time order.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly engine_version=0.0.72
readonly npm_root=$build/node_modules_trace_engine
readonly engine=$npm_root/node_modules/@paulirish/trace_engine

require_tools node:nodejs npm
if [ ! -f "$engine/analyze-trace.mjs" ]; then
  npm install --silent --no-audit --no-fund --prefix "$npm_root" \
    "@paulirish/trace_engine@$engine_version" >"$scratch/npm.log" 2>&1 ||
    skip_or_fail "@paulirish/trace_engine@$engine_version cannot be installed: $(tail -n 1 "$scratch/npm.log")"
fi

printf 'DEBUG_LEVEL = 1\n' >"$scratch/test.conf"
export ZAMTO_CONF_PATH="$scratch/test.conf" ZAMTO_PIPE_PREFIX="$scratch/pipe_"
export ZAMTO_ALARM_SOCKET="$scratch/no_alarm_service"
"$msg_tool" monitor --timeline "$scratch/timeline.json" >/dev/null 2>"$scratch/monitor.err" &
monitor=$!
wait_for_line "$scratch/monitor.err" "monitor: watching"
"$demo" --count 20 --interval-ms 10 >/dev/null 2>&1 || fail "the demo ended with $?"
kill -TERM "$monitor"
wait "$monitor" || fail "the monitor ended with $?"

bound=$(node "$(dirname "$0")/devtools_flows.mjs" "$scratch/timeline.json" "$engine") ||
  fail "the trace engine cannot load the timeline"
read -r _ flows _ flows_across _ bound_flows _ bound_across <<<"$bound"
[ "${flows_across:-0}" -ge 40 ] || fail "only ${flows_across:-no} flows between the processes"
expect_eq "flows the engine binds" "$bound_flows" "$flows"
expect_eq "bound flows between the two processes" "$bound_across" "$flows_across"
finish
