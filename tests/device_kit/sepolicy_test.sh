#!/usr/bin/env bash
# The kit's policy and file_contexts, with its examples, are accepted, and each planted fault
# is refused.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kit="$here/../../device_kit/sepolicy"
. "$here/../support/kit_test_lib.sh"
require_tools m4 checkpolicy sefcontext_compile:selinux-utils
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$here/sepolicy_check.sh" "$kit" "$work/good"

# FILE|SED EXPRESSION|REASON: one planted fault each.
coredomain_alarm="example/zamto_example_alarm_service.te|s/^type zamto_example_alarm_service, domain;/&\\ntypeattribute zamto_example_alarm_service coredomain;/"
faults=(
  "file_contexts|s/zamto_pipe_file:s0/zamto_pipes:s0/|invalid context u:object_r:zamto_pipes:s0"
  "file_contexts|s/u:object_r:zamto_socket:s0/zamto_socket/|invalid context|line 4"
  "file.te|/^type zamto_socket,/d|unknown type zamto_socket"
  "zamto_module.te|s/^attribute zamto_alarm_service;//|attribute zamto_alarm_service is not declared"
  "zamto_module.te|s/fifo_file create_file_perms/fifo_file { create mkfifo }/|permission mkfifo is not defined"
  # The alarm service in a platform domain crosses the vendor/system split twice.
  "$coredomain_alarm|violated by allow zamto_example_module zamto_example_alarm_service:unix_stream_socket \\{ connectto \\}"
  "$coredomain_alarm|violated by allow zamto_example_alarm_service zamto_socket:sock_file \\{ create \\}"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r file edit reason <<<"$fault"
  rm -rf "$work/kit" && cp -r "$kit" "$work/kit"
  sed -i "$edit" "$work/kit/$file"
  cmp -s "$kit/$file" "$work/kit/$file" && { echo "FAIL: \"$edit\" changed nothing" >&2; exit 1; }
  expect_rejected "$file: $edit" "$reason" "$here/sepolicy_check.sh" "$work/kit" "$work/out"
done
