#!/usr/bin/env bash
# zamto-demo [IMC OPTION...]: runs the demo's two modules, IPE in the background and IMC in
# front, both from the folder of this script, in the queue layout the environment gives them
# (inside zamto-sandbox, the device's). Options go to zamto-demo-imc (see its --help). The exit
# status is IMC's, or 1 when IPE failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-}" in
  -h|--help) exec "$here/zamto-demo-imc" --help ;;
esac

"$here/zamto-demo-ipe" &
ipe=$!
"$here/zamto-demo-imc" "$@"
imc_status=$?
# IPE stops when IMC ends the run; after a failed run it may wait on, so it gets two seconds.
for _ in $(seq 20); do
  kill -0 "$ipe" 2>/dev/null || break
  sleep 0.1
done
kill "$ipe" 2>/dev/null
wait "$ipe"
ipe_status=$?
if [ "$imc_status" -eq 0 ] && [ "$ipe_status" -ne 0 ]; then exit 1; fi
exit "$imc_status"
