#!/usr/bin/env bash
# The kit's init/zamto.rc reads as init would read it, its commented module stanza too, and
# each planted fault is refused with its line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rc="$here/../../device/init/zamto.rc"
. "$here/../support/kit_test_lib.sh"
check=(awk -f "$here/init_rc_check.awk")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"${check[@]}" "$rc"
# The example stanza as a device tree would write it, uncommented.
sed 's/^# \(service \|    \)/\1/' "$rc" >"$work/with_service.rc"
grep -q '^service zamto_example_module ' "$work/with_service.rc"
"${check[@]}" "$work/with_service.rc"
# The folders the library needs, each at its trigger, for group gps.
grep -Pzq 'on post-fs-data\n(    .*\n|#.*\n)*    mkdir /data/vendor/location/zamto 0770 gps gps\n' "$rc"
grep -Pzq 'on early-boot\n(    .*\n|#.*\n)*    mkdir /dev/socket/location/mq 0770 gps gps\n' "$rc"
echo "accepted: $rc, with its module stanza"

# FROM|TO|REASON: one planted fault each (a sed replacement), in the file with the stanza.
faults=(
  "mkdir /data/vendor/location/zamto 0770|mkdir /data/vendor/location/zamto 0780|:7: not an octal mode: 0780"
  "mq 0770 gps gps|mq 0770 gsp gps|:13: unknown user or group \"gsp\""
  "mkdir /data/vendor/location |mkdri /data/vendor/location |:6: unknown command \"mkdri\""
  "mkdir /data/vendor/location/zamto|mkdir data/vendor/location/zamto|:7: not an absolute path"
  "^on early-boot|on early_boot|:9: unknown trigger \"early_boot\""
  "^on early-boot|on early-boot \\&\\&|:9: on TRIGGER \\[&& TRIGGER\\]"
  "^on post-fs-data|    on post-fs-data|:4: indented line outside a section"
  "    class late_start|    klass late_start|unknown service option \"klass\""
  "    user gps|    user gps system|user NAME"
  "^service zamto_example_module |servise zamto_example_module |not a section: \"servise\""
)
for fault in "${faults[@]}"; do
  IFS='|' read -r from to reason <<<"$fault"
  reject_planted "$work/with_service.rc" "s|$from|$to|" "$reason" "${check[@]}"
done
