#!/usr/bin/env bash
# device_sandbox.sh - runs a command in the device's folder layout, away from the host's files.
#
#   device_sandbox.sh [--ro DIR]... [--] COMMAND [ARG...]
#
# The command runs under bubblewrap (bwrap) in a fresh tmpfs root that holds:
#   /usr /lib /lib64 /bin /sbin /etc   the host's, read-only
#   /etc/group                         the host's groups plus a "gps" group (gid 1021) if the
#                                      host has none
#   /data/vendor/location/zamto        empty and writable: where the queues' pipes live
#   /dev/socket/location/mq            empty and writable: where the alarm service listens
#   /tmp                               empty and writable (TMPDIR is unset)
#   /proc, /dev                        fresh
#   each --ro DIR                      read-only at the same path (give the build tree, so the
#                                      command and the libraries beside it can run)
# Nothing written inside survives the command. The exit status is the command's; 127 when bwrap
# is missing. bwrap needs no setuid bit: it works as root and, where the kernel allows user
# namespaces, as any user.
#
# Example: run the queue tests' device-layout case, or a daemon and its client, inside:
#   tests/sandbox/device_sandbox.sh --ro "$BUILD" -- sh -c '"$BUILD/tools/x/x" & ...'
set -euo pipefail

readonly gps_gid=1021

ro_dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ro) ro_dirs+=("$(cd "$2" && pwd)"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--ro DIR]... [--] COMMAND [ARG...]" >&2
  exit 2
fi
if ! command -v bwrap >/dev/null 2>&1; then
  echo "$0: bwrap (package bubblewrap) is not installed" >&2
  exit 127
fi

# /bin, /lib... are symlinks into /usr on merged-/usr systems: keep them links.
system_dir_args() {
  local dir
  for dir in /usr /lib /lib64 /bin /sbin /etc; do
    if [ -L "$dir" ]; then
      printf '%s\0' --symlink "$(readlink "$dir")" "$dir"
    elif [ -d "$dir" ]; then
      printf '%s\0' --ro-bind "$dir" "$dir"
    fi
  done
}

group_file() {
  cat /etc/group
  grep -q '^gps:' /etc/group || echo "gps:x:${gps_gid}:"
}

args=()
while IFS= read -r -d '' arg; do args+=("$arg"); done < <(system_dir_args)
args+=(--ro-bind-data 3 /etc/group
       --proc /proc --dev /dev
       --dir /dev/socket/location/mq
       --dir /data/vendor/location/zamto
       --tmpfs /tmp
       --unsetenv TMPDIR
       --die-with-parent)
for dir in "${ro_dirs[@]}"; do args+=(--ro-bind "$dir" "$dir"); done

exec bwrap "${args[@]}" -- "$@" 3< <(group_file)
