#!/usr/bin/env bash
# zamto-sandbox: the device layout inside, the command's status out, the host's folders and
# process table as they were afterwards, logs and kept folders where asked, and one line when
# bubblewrap cannot run.
source "$(dirname "$0")/script_test_lib.sh"
readonly conf_path=/etc/zamto/zamto_os.conf
readonly marker=3137.$$   # a sleep nobody else runs (this run's own, on a shared machine)

# Where bubblewrap cannot run, one line and status 1.
mkdir "$scratch/fake-bin"
printf '#!/bin/sh\necho "bwrap: setting up uid map: Permission denied" >&2\nexit 1\n' \
  >"$scratch/fake-bin/bwrap"
chmod +x "$scratch/fake-bin/bwrap"
status=0
PATH="$scratch/fake-bin:$PATH" "$sandbox" -- true 2>"$scratch/err" || status=$?
expect_eq "status without a working bwrap" "$status" 1
expect_eq "lines without a working bwrap" "$(wc -l <"$scratch/err")" 1
expect_match "the line" "$(cat "$scratch/err")" \
  "^zamto-sandbox: bubblewrap cannot run here .*Permission denied$"

need_sandbox

host_state() {
  ls -a / /etc /dev
  ls -d /data/vendor/location/zamto /dev/socket/location/mq "$conf_path" 2>&1 || true
  sha256sum /etc/group
  ls -d "${TMPDIR:-/tmp}"/zamto-sandbox.* 2>/dev/null || true
}
marker_processes() {
  # The bracket keeps grep's own command line from matching.
  grep -l "${marker/./[.]}" /proc/[0-9]*/cmdline 2>/dev/null || true
}
host_state >"$scratch/before"
printf 'DEBUG_LEVEL = 3\n' >"$scratch/test.conf"
mkdir "$scratch/work" "$scratch/readonly"

# Inside: the device folders, the group, the configuration, the daemon, the host's files.
inside='
pipes=/data/vendor/location/zamto
mkfifo "$pipes/zamto_pipe_9" && [ -p "$pipes/zamto_pipe_9" ] && echo pipe-folder
[ -S /dev/socket/location/mq/alarm_svc ] && echo alarm-socket
grep -q "^gps:" /etc/group && echo gps-group
cmp -s /etc/zamto/zamto_os.conf "$1" && echo conf-file
echo "prefix=${ZAMTO_PIPE_PREFIX-unset} socket=${ZAMTO_ALARM_SOCKET-unset}"
echo "cwd=$(pwd)"
echo written >host-file
touch "$2/denied" 2>/dev/null || echo read-only
sleep '"$marker"' &
setsid sleep '"$marker"' &
exit 7'
status=0
(cd "$scratch/work" &&
 ZAMTO_PIPE_PREFIX=/elsewhere/ ZAMTO_ALARM_SOCKET=/elsewhere/s \
 "$sandbox" --conf "$scratch/test.conf" --ro "$scratch/readonly" -- \
   sh -c "$inside" sh "$scratch/test.conf" "$scratch/readonly" \
   >"$scratch/inside" 2>"$scratch/daemon") || status=$?
expect_eq "the command's status" "$status" 7
expect_eq "inside" "$(cat "$scratch/inside")" "pipe-folder
alarm-socket
gps-group
conf-file
prefix=unset socket=unset
cwd=$scratch/work
read-only"
expect_eq "a file the command wrote on the host" "$(cat "$scratch/work/host-file")" written
expect_match "the daemon's lines on stderr" "$(cat "$scratch/daemon")" \
  "zamto-alarmd: listening on /dev/socket/location/mq/alarm_svc"

# Nothing left behind: no process, no folder, the host's files as they were.
for _ in $(seq 40); do [ -z "$(marker_processes)" ] && break; sleep 0.05; done
expect_eq "processes left" "$(marker_processes)" ""
host_state >"$scratch/after"
expect_eq "host folders" "$(diff "$scratch/before" "$scratch/after")" ""

# --log: the daemon and the command's stderr into files, stdout stays.
out=$("$sandbox" --log "$scratch/logs" -- sh -c 'echo to-stdout; echo to-stderr >&2')
expect_eq "stdout with --log" "$out" to-stdout
expect_eq "command log" "$(cat "$scratch/logs/sh.log")" to-stderr
expect_match "daemon log" "$(cat "$scratch/logs/zamto-alarmd.log")" "listening on .*stopped"

# --keep: the device folders survive in a folder it names.
"$sandbox" --keep -- mkfifo /data/vendor/location/zamto/zamto_pipe_3 2>"$scratch/keep"
kept=$(sed -n 's/^zamto-sandbox: pipe and socket folders kept in //p' "$scratch/keep")
[ -n "$kept" ] && [ -p "$kept/data/vendor/location/zamto/zamto_pipe_3" ] ||
  fail "--keep: no pipe kept ($(cat "$scratch/keep"))"
[ -n "$kept" ] && rm -rf "$kept"

finish
