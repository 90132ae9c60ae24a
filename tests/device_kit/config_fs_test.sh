#!/usr/bin/env bash
# The kit's config.fs gives the configuration file its owner and a mode that keeps SSID_PWD
# from other users, and each planted fault is refused with its line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
config_fs="$here/../../device_kit/config.fs"
. "$here/../support/kit_test_lib.sh"
check=(awk -f "$here/config_fs_check.awk")

"${check[@]}" "$config_fs"
grep -q '^\[vendor/etc/zamto_os.conf\]$' "$config_fs"
echo "accepted: $config_fs"

# FROM|TO|REASON: one planted fault each (a sed replacement).
faults=(
  "mode: 0640|mode: 0644|:4: .* holds SSID_PWD"
  "group: AID_GPS|group: AID_SYSTEM|:4: .* holds SSID_PWD"
  "mode: 0640|mode: 0680|:5: not an octal mode: 0680"
  "user: AID_ROOT|user: root|:6: not an AID name: root"
  "^caps: 0|cap: 0|:8: unknown key \"cap\""
  "^caps: 0||:4: .* needs mode, user, group and caps"
  "^\\[vendor/etc/zamto_os.conf\\]|vendor/etc/zamto_os.conf|:4: neither a \\[path\\] section"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r from to reason <<<"$fault"
  reject_planted "$config_fs" "s|$from|$to|" "$reason" "${check[@]}"
done
