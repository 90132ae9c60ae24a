#!/usr/bin/env bash
# device_sandbox.sh - the tests' way into the device's folder layout: zamto-sandbox without
# its alarm daemon (the device-layout tests start their own) and with the build tree read-only.
#
#   device_sandbox.sh [--ro DIR]... [--] COMMAND [ARG...]
#
# Each --ro DIR is read-only inside; give the build tree, whose tools/zamto-sandbox/ holds the
# zamto-sandbox this runs (ZAMTO_SANDBOX names another). See zamto-sandbox --help for the
# layout. The exit status is the command's; 1 when the sandbox cannot be set up, 2 for a bad
# command line.
set -euo pipefail
readonly name=device_sandbox.sh

usage() {
  echo "Usage: $name [--ro DIR]... [--] COMMAND [ARG...]"
  echo "Runs COMMAND through zamto-sandbox --no-alarmd, each DIR read-only (the build tree first)."
}

ro_args=()
sandbox=${ZAMTO_SANDBOX:-}
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --ro)
      [ $# -ge 2 ] || { echo "$name: option --ro needs a value (see $name --help)" >&2; exit 2; }
      ro_args+=(--ro "$2")
      if [ -z "$sandbox" ] && [ -x "$2/tools/zamto-sandbox/zamto-sandbox" ]; then
        sandbox=$2/tools/zamto-sandbox/zamto-sandbox
      fi
      shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "$name: no command given (see $name --help)" >&2
  exit 2
fi
if [ -z "$sandbox" ]; then
  sandbox=$(command -v zamto-sandbox) || {
    echo "$name: zamto-sandbox not found (give the build tree with --ro)" >&2
    exit 1
  }
fi
exec "$sandbox" --no-alarmd "${ro_args[@]}" -- "$@"
