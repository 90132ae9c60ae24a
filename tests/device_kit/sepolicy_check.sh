#!/usr/bin/env bash
# Compiles the kit's vendor policy (device_kit/sepolicy) and its examples with checkpolicy
# against a small base of the platform's types, attributes and macros and of the vendor/system
# split as neverallow rules (sepolicy_base/), and has sefcontext_compile check its
# file_contexts against the result: every label names a type the policy declares.
#   sepolicy_check.sh KIT_SEPOLICY_DIR WORK_DIR
set -euo pipefail
kit="$1"
work="$2"
base="$(cd "$(dirname "${BASH_SOURCE[0]}")/sepolicy_base" && pwd)"
mkdir -p "$work"

m4 --fatal-warnings -s "$base/te_macros" "$kit/te_macros" "$base/security_classes" \
  "$base/initial_sids" "$base/access_vectors" "$base/mls" "$base/types.te" \
  "$kit"/*.te "$kit"/example/*.te "$base/neverallow.te" "$base/users" >"$work/policy.conf"
checkpolicy -M -c 30 -o "$work/policy.bin" "$work/policy.conf" >/dev/null
cat "$kit/file_contexts" "$kit/example/file_contexts" >"$work/file_contexts"
sefcontext_compile -p "$work/policy.bin" -o "$work/file_contexts.bin" "$work/file_contexts"
echo "policy and file_contexts of $kit: accepted"
