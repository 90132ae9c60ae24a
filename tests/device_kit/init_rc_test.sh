#!/usr/bin/env bash
# The kit's init/zamto.rc reads as init would read it, its commented module stanza too, makes
# only the kit's own folder, and each planted fault is refused with its line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rc="$here/../../device_kit/init/zamto.rc"
. "$here/../support/kit_test_lib.sh"
check=(awk -v own_folders=/data/vendor/location/zamto -f "$here/init_rc_check.awk")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"${check[@]}" "$rc"
# The example stanza as a device tree would write it, uncommented.
sed 's/^# \(service \|    \)/\1/' "$rc" >"$work/with_service.rc"
grep -q '^service zamto_example_module ' "$work/with_service.rc"
"${check[@]}" "$work/with_service.rc"
# The pipe folder, for group gps, before the modules start.
grep -Pzq 'on post-fs-data\n(    .*\n|#.*\n)*    mkdir /data/vendor/location/zamto 0770 gps gps\n' "$rc"
echo "accepted: $rc, with its module stanza"

# FROM|TO|REASON: one planted fault each (a sed replacement), in the file with the stanza.
faults=(
  "zamto 0770|zamto 0780|:13: not an octal mode: 0780"
  "zamto 0770 gps gps|zamto 0770 gsp gps|:13: unknown user or group \"gsp\""
  "    mkdir /data|    mkdri /data|:13: unknown command \"mkdri\""
  "mkdir /data/vendor/location/zamto|mkdir data/vendor/location/zamto|:13: not an absolute path"
  "mkdir /data/vendor/location/zamto |mkdir /data/vendor/location |:13: .* not own: /data/vendor/location$"
  "/location/zamto |/location/zamto_x |:13: mkdir of a folder the kit does not own"
  "^on post-fs-data|&\\n    mkdir /dev/socket/location/mq 0770 gps gps|:12: .* not own: /dev/socket/location/mq"
  "^on post-fs-data|on post_fs_data|:11: unknown trigger \"post_fs_data\""
  "^on post-fs-data|on post-fs-data \\&\\&|:11: on TRIGGER \\[&& TRIGGER\\]"
  "^on post-fs-data|    on post-fs-data|:11: indented line outside a section"
  "    class late_start|    klass late_start|unknown service option \"klass\""
  "    user gps|    user gps system|user NAME"
  "^service zamto_example_module |servise zamto_example_module |not a section: \"servise\""
)
for fault in "${faults[@]}"; do
  IFS='|' read -r from to reason <<<"$fault"
  reject_planted "$work/with_service.rc" "s|$from|$to|" "$reason" "${check[@]}"
done
