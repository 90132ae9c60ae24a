#!/usr/bin/env bash
# One trace kind added to the vocabulary's list (zamto_trace_kinds.h) and nowhere else: in a
# copy of the sources, the monitor's line and JSON, its timeline, the chart of that timeline, the
# device's trace names and the Wireshark dissector all show it by its name. Built with the
# build's own compiler against the build's library, so only in a native build without sanitizers.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly source_tree=$(cd "$(dirname "$0")/../.." && pwd)
if [ -n "${ZAMTO_SANITIZE:-}" ] || [ -n "${ZAMTO_TEST_EMULATOR:-}" ]; then
  echo "skipped: the copy is built plainly for this machine"
  exit 77
fi
require_tools xmllint:libxml2-utils jq

copy=$scratch/tree
mkdir -p "$copy/tools"
cp -r "$source_tree/platform" "$source_tree/osal" "$copy/"
cp -r "$source_tree/tools/zamto-msg" "$copy/tools/"
kinds=$copy/platform/include/zamto_trace_kinds.h
# The one edit: the list's last entry gets a successor.
sed -i 's|^\(  X(THREAD_EXIT, "thread-exit", 0)[^\\]*\)$|\1 \\\n  X(PROBE, "probe", 1)|' "$kinds"
grep -q 'X(PROBE, "probe", 1)' "$kinds" || { fail "the list's last entry was not found"; finish; }

monitor=$copy/tools/zamto-msg/monitor
"$ZAMTO_CXX" -std=c++17 -O0 -w -I"$monitor" -I"$copy/tools/zamto-msg" \
  -I"$copy/platform/include" -I"$copy/osal/include" \
  "$(dirname "$0")/new_kind_driver.cpp" "$monitor"/timeline.cpp "$monitor"/trace_event_format.cpp \
  "$monitor"/event_order.cpp "$monitor"/json_object.cpp "$monitor"/send_error.cpp \
  "$copy/tools/zamto-msg/vocabulary.cpp" -L"$build/osal" -lzamto_os_api \
  -Wl,-rpath,"$build/osal" -o "$scratch/driver" 2>"$scratch/build.err" ||
  { fail "the copy does not build: $(head -n 5 "$scratch/build.err")"; finish; }
"$scratch/driver" "$scratch/timeline.json" >"$scratch/out" 2>/dev/null ||
  { fail "the driver ended with $?"; finish; }

expect_match "the monitor's line" "$(sed -n 's/^line //p' "$scratch/out")" \
  '^1\.000000 probe pid=4242 tid=4242 process=probe_module module=IPE queue=IPE'
expect_match "the monitor's JSON" "$(sed -n 's/^json //p' "$scratch/out")" '"event":"probe"'
expect_eq "the device's trace name" "$(sed -n 's/^device //p' "$scratch/out")" probe
expect_eq "the timeline's event" "$(jq -c '[.[] | select(.name == "probe") | [.cat, .args.module,
  .args.queue]]' "$scratch/timeline.json")" '[["event","IPE","IPE"]]'
"$msg_tool" chart "$scratch/timeline.json" --svg "$scratch/chart.svg" 2>/dev/null ||
  fail "chart: $?"
expect_eq "the chart's mark" "$(xmllint --xpath "//*[local-name()='g'][@class='event']/*[local-name()='title']/text()" \
  "$scratch/chart.svg")" "IPE: probe at +0.000 ms"

cmake -DHEADER="$copy/osal/include/zamto_os_api.h" -DKINDS="$kinds" \
  -DTEMPLATE="$copy/tools/zamto-msg/capture/wireshark/zamto_os_api.lua.in" \
  -DOUTPUT="$scratch/dissector.lua" -P "$copy/tools/zamto-msg/capture/wireshark/lua_names.cmake"
expect_eq "the dissector's name for it" "$(grep -c '\[11\] = "probe"' "$scratch/dissector.lua")" 1

finish
