# require_tools.sh - sourced by the shell test libraries: the one way a shell test asks for what
# it cannot run without. Outside CI a test that lacks it is skipped (exit 77, the tests'
# SKIP_RETURN_CODE) and says what is missing; in CI (CI set), where every check must run, it fails.

skip_or_fail() {  # REASON
  if [ -n "${CI:-}" ]; then
    echo "FAILED: $1" >&2
    exit 1
  fi
  echo "skipped: $1" >&2
  exit 77
}

# require_tools TOOL[:PACKAGE]...: each TOOL must be on PATH; PACKAGE is the Debian package
# that brings it, when its name is not the tool's.
require_tools() {
  local spec tool package
  for spec in "$@"; do
    tool=${spec%%:*}
    package=${spec#*:}  # the tool itself when no package is named
    command -v "$tool" >/dev/null 2>&1 && continue
    skip_or_fail "$tool is missing (package $package; scripts/install-deps.sh --all installs \
every package the tests use)"
  done
}
