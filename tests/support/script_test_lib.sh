# script_test_lib.sh - sourced by the shell tests of the tools and the demo.
#   ZAMTO_BUILD_TREE  the build tree (set by ctest)
# A test that needs the sandbox calls need_sandbox first: without a working bubblewrap it is
# skipped, or fails in CI, as for any tool it requires (require_tools.sh). It runs
# zamto-sandbox through in_sandbox and checks with expect_nothing_left that the run left nothing;
# check_demo_timeline (timeline_check.sh) checks the timeline of a demo run.
set -euo pipefail
readonly test_support=$(dirname "${BASH_SOURCE[0]}")
. "$test_support/require_tools.sh"
. "$test_support/timeline_check.sh"

readonly build=${ZAMTO_BUILD_TREE:?set by ctest}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# In a cross build (ZAMTO_TEST_EMULATOR names the emulator) each target program is reached
# through a small wrapper that runs it under the emulator, and the scripts that start programs
# from their own folders (zamto-sandbox, zamto-demo) are copied beside the wrappers, with the
# sample configuration the sandbox finds beside itself.
programs=$build
if [ -n "${ZAMTO_TEST_EMULATOR:-}" ]; then
  programs=$scratch/emulated
  for program in tools/zamto-alarmd/zamto-alarmd tools/zamto-msg/zamto-msg \
                 demo/zamto-demo-imc demo/zamto-demo-ipe; do
    mkdir -p "$programs/$(dirname "$program")"
    printf '#!/bin/sh\nexec %s %q "$@"\n' "$ZAMTO_TEST_EMULATOR" "$build/$program" \
      >"$programs/$program"
    chmod +x "$programs/$program"
  done
  for script in tools/zamto-sandbox/zamto-sandbox tools/zamto-sandbox/zamto_os.conf \
                demo/zamto-demo; do
    mkdir -p "$programs/$(dirname "$script")"
    cp "$build/$script" "$programs/$script"
  done
fi
readonly sandbox=$programs/tools/zamto-sandbox/zamto-sandbox
readonly msg_tool=$programs/tools/zamto-msg/zamto-msg
readonly demo=$programs/demo/zamto-demo

# The sandbox runs of a test get a TMPDIR of their own and a mark in the environment of every
# process they start, so that what they leave behind is told apart from what concurrent tests
# and other users' processes do on the same machine.
readonly sandbox_tmp=$scratch/sandbox-tmp
mkdir "$sandbox_tmp"
in_sandbox() {  # ZAMTO-SANDBOX-ARGUMENT...
  TMPDIR=$sandbox_tmp ZAMTO_TEST_RUN=$scratch "$sandbox" "$@"
}
marked_processes() {
  grep -lzxF "ZAMTO_TEST_RUN=$scratch" /proc/[0-9]*/environ 2>/dev/null || true
}
# Every process of this test's sandbox runs has ended (a generous bound), and their TMPDIR
# is empty.
expect_nothing_left() {  # WHAT
  for _ in $(seq 100); do
    [ -z "$(marked_processes)" ] && break
    sleep 0.05
  done
  expect_eq "$1: processes left" "$(marked_processes)" ""
  expect_eq "$1: files left in TMPDIR" "$(ls -A "$sandbox_tmp")" ""
}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}
expect_match() {  # WHAT TEXT EXTENDED-REGEX
  [[ $2 =~ $3 ]] || fail "$1: [$2] does not match [$3]"
}
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "passed"
}

need_sandbox() {
  require_tools bwrap:bubblewrap
  bwrap --ro-bind / / true 2>/dev/null || skip_or_fail "bubblewrap cannot run here"
}

# Waits (a generous bound) until FILE has a line matching REGEX.
wait_for_line() {  # FILE REGEX
  for _ in $(seq 600); do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line matching [$2] in $1: $(cat "$1" 2>/dev/null)"
  return 1
}
