#!/usr/bin/env bash
# demo/flow.svg is what zamto-msg chart draws of demo/flow.json today, on one page: after a
# change to the chart, `cmake --build BUILD --target demo-flow-svg` draws it again.
source "$(dirname "$0")/../support/script_test_lib.sh"
readonly demo_dir=$(dirname "$0")/../../demo

"$msg_tool" chart "$demo_dir/flow.json" --svg "$scratch/flow.svg" || fail "chart ended with $?"
[ ! -e "$scratch/flow-2.svg" ] || fail "demo/flow.json draws more than one page"
cmp -s "$scratch/flow.svg" "$demo_dir/flow.svg" ||
  fail "demo/flow.svg is stale: run cmake --build BUILD --target demo-flow-svg"

finish
