#!/usr/bin/env bash
# The main job: two modules, IMC and IPE, talking through the library's queues and timers in
# the device's folder layout (zamto-sandbox), then a check of the configuration they read.
#   scripts/run.sh [--host | --trace DIR] [--count N] [CONFIG_FILE]  (default: config/zamto_os.conf)
# --host runs the same demo without the sandbox, on the host settings (ZAMTO_CONF_PATH,
# ZAMTO_PIPE_PREFIX, ZAMTO_ALARM_SOCKET pointed at a temporary folder). The library's log and
# the alarm daemon's lines go to build/run-logs/. --trace runs zamto-msg monitor and capture
# beside the demo and leaves DIR/timeline.json (Perfetto, chrome://tracing), DIR/flow.svg (its
# chart), DIR/capture.pcapng (Wireshark) and DIR/stats.txt (the run's figures).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
logs="$build/run-logs"

host=0
trace_dir=
count=20
conf="$root/config/zamto_os.conf"
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host=1 ;;
    --trace) [ $# -ge 2 ] || { echo "run.sh: --trace needs a folder" >&2; exit 2; }
             trace_dir=$2; shift ;;
    --count) [ $# -ge 2 ] || { echo "run.sh: --count needs a number" >&2; exit 2; }
             count=$2; shift ;;
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    -*) echo "run.sh: unknown option $1 (see run.sh --help)" >&2; exit 2 ;;
    *) conf=$1 ;;
  esac
  shift
done
[ -r "$conf" ] || { echo "run.sh: $conf: cannot be read" >&2; exit 2; }
if [ -n "$trace_dir" ]; then
  [ "$host" = 0 ] || { echo "run.sh: --trace goes with the device layout, not --host" >&2; exit 2; }
  mkdir -p "$trace_dir"
  trace=(--trace "$trace_dir/timeline.json" --chart "$trace_dir/flow.svg"
         --capture "$trace_dir/capture.pcapng")
fi
conf="$(realpath "$conf")"

"$root/scripts/install-deps.sh" --run

cmake -S "$root" -B "$build" -G Ninja -DZAMTO_WERROR=ON >/dev/null
cmake --build "$build" -j "${ZAMTO_JOBS:-$(nproc)}" --target zamto-demo-imc zamto-demo-ipe \
  zamto-alarmd zamto-conf zamto-msg zamto_wireshark_dissector >/dev/null
rm -rf "$logs"
mkdir -p "$logs"

demo_status=0
if [ "$host" = 0 ]; then
  echo "== the demo in the device layout: zamto-sandbox -- zamto-demo --count $count"
  "$build/tools/zamto-sandbox/zamto-sandbox" --conf "$conf" --log "$logs" \
    ${trace[@]+"${trace[@]}"} -- \
    "$build/demo/zamto-demo" --count "$count" || demo_status=$?
else
  echo "== the demo on the host settings: zamto-demo --count $count"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  export ZAMTO_CONF_PATH="$conf" ZAMTO_PIPE_PREFIX="$scratch/zamto_pipe_" \
         ZAMTO_ALARM_SOCKET="$scratch/alarm_svc"
  "$build/tools/zamto-alarmd/zamto-alarmd" --socket "$ZAMTO_ALARM_SOCKET" \
    </dev/null >"$logs/zamto-alarmd.log" 2>&1 &
  alarmd=$!
  for _ in $(seq 200); do [ -S "$ZAMTO_ALARM_SOCKET" ] && break; sleep 0.025; done
  "$build/demo/zamto-demo" --count "$count" 2>"$logs/zamto-demo.log" || demo_status=$?
  kill "$alarmd" && wait "$alarmd" || true
fi
echo "   (library log and alarm daemon lines: ${logs#"$root"/}/)"
if [ -n "$trace_dir" ] && [ "$demo_status" -eq 0 ]; then
  "$build/tools/zamto-msg/zamto-msg" stats "$trace_dir/capture.pcapng" >"$trace_dir/stats.txt"
  echo "   (the run's figures: $trace_dir/stats.txt; the capture opens in Wireshark with" \
       "$build/tools/zamto-msg/capture/zamto_os_api.lua as a plugin: tshark -X" \
       "lua_script:$build/tools/zamto-msg/capture/zamto_os_api.lua -r $trace_dir/capture.pcapng)"
fi

echo "== zamto-conf --check ${conf#"$root"/}"
check_status=0
settings=$("$build/tools/zamto-conf/zamto-conf" --check "$conf" 2>"$logs/zamto-conf.txt" | wc -l) \
  || check_status=$?
findings=$(wc -l <"$logs/zamto-conf.txt")
head -n 10 "$logs/zamto-conf.txt"
[ "$findings" -le 10 ] || echo "   ... $((findings - 10)) more in ${logs#"$root"/}/zamto-conf.txt"
echo "   $settings settings read, $findings findings"

[ "$demo_status" -eq 0 ] || exit "$demo_status"
# 1 means findings were reported: that is the report, not a failure of this command.
[ "$check_status" -le 1 ] || exit "$check_status"
