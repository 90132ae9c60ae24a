# kit_test_lib.sh - sourced by the checks of the device integration kit and of the records'
# layouts: expect_rejected runs a check on a planted fault and wants it to fail with a reason;
# require_tools (require_tools.sh) names what a check cannot run without.
. "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"

# expect_rejected WHAT REASON_REGEX COMMAND [ARG...]
expect_rejected() {
  local what="$1" reason="$2" output
  shift 2
  if output="$("$@" 2>&1)"; then
    echo "FAIL: accepted with $what" >&2
    exit 1
  fi
  if ! grep -Eq -- "$reason" <<<"$output"; then
    printf 'FAIL: %s rejected, but not for "%s":\n%s\n' "$what" "$reason" "$output" >&2
    exit 1
  fi
  echo "rejected as it should be: $what"
}

# reject_planted FILE SED_EDIT REASON_REGEX CHECK [ARG...]: FILE with the edit planted in a
# copy; CHECK run on the copy (its last argument) must fail for REASON.
reject_planted() {
  local file="$1" edit="$2" reason="$3" planted
  shift 3
  planted="$(mktemp)"
  sed "$edit" "$file" >"$planted"
  if cmp -s "$file" "$planted"; then
    echo "FAIL: $edit changed nothing" >&2
    rm -f "$planted"
    exit 1
  fi
  expect_rejected "$edit" "$reason" "$@" "$planted"
  rm -f "$planted"
}
