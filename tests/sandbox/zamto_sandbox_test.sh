#!/usr/bin/env bash
# zamto-sandbox: the device layout inside, the command's status out, the host's device folders
# as they were and no process or file of the run left afterwards, logs and kept folders where
# asked, and one line when bubblewrap cannot run.
source "$(dirname "$0")/script_test_lib.sh"
readonly conf_path=/etc/zamto/zamto_os.conf
readonly pipe_dir=/data/vendor/location/zamto socket_dir=/dev/socket/location/mq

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

# Whether what the sandbox adds, and each folder on the way there, is on the host, and as what;
# no concurrent test makes or removes any of these.
host_state() {
  local path
  for path in "$pipe_dir" "$socket_dir" "$conf_path"; do
    while [ "$path" != / ]; do
      stat -c '%n %F %i' "$path" 2>&1 || true
      path=$(dirname "$path")
    done
  done
  sha256sum /etc/group
}
host_state >"$scratch/before"
printf 'DEBUG_LEVEL = 3\n' >"$scratch/test.conf"
mkdir "$scratch/work" "$scratch/readonly"

# Inside: the device folders, the group, the configuration, the daemon, the host's files.
inside='
pipes='"$pipe_dir"'
mkfifo "$pipes/zamto_pipe_9" && [ -p "$pipes/zamto_pipe_9" ] && echo pipe-folder
[ -S '"$socket_dir"'/alarm_svc ] && echo alarm-socket
grep -q "^gps:" /etc/group && echo gps-group
cmp -s /etc/zamto/zamto_os.conf "$1" && echo conf-file
echo "prefix=${ZAMTO_PIPE_PREFIX-unset} socket=${ZAMTO_ALARM_SOCKET-unset}"
echo "cwd=$(pwd)"
echo written >host-file
touch "$2/denied" 2>/dev/null || echo read-only
sleep 1000 &
setsid sleep 1000 &
exit 7'
status=0
(cd "$scratch/work" &&
 ZAMTO_PIPE_PREFIX=/elsewhere/ ZAMTO_ALARM_SOCKET=/elsewhere/s \
 in_sandbox --conf "$scratch/test.conf" --ro "$scratch/readonly" -- \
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
  "zamto-alarmd: listening on $socket_dir/alarm_svc"

# Nothing left behind: no process (the lingering sleeps and the daemon included), no file, the
# host's folders as they were.
expect_nothing_left "after the command"
host_state >"$scratch/after"
expect_eq "host folders" "$(diff "$scratch/before" "$scratch/after")" ""

# --log: the daemon and the command's stderr into files, stdout stays.
out=$(in_sandbox --log "$scratch/logs" -- sh -c 'echo to-stdout; echo to-stderr >&2')
expect_eq "stdout with --log" "$out" to-stdout
expect_eq "command log" "$(cat "$scratch/logs/sh.log")" to-stderr
expect_match "daemon log" "$(cat "$scratch/logs/zamto-alarmd.log")" "listening on .*stopped"

expect_nothing_left "with --log"

# --keep: the device folders survive in a folder it names, in TMPDIR.
in_sandbox --keep -- mkfifo "$pipe_dir/zamto_pipe_3" 2>"$scratch/keep"
kept=$(sed -n 's/^zamto-sandbox: pipe and socket folders kept in //p' "$scratch/keep")
expect_match "--keep: the folder named" "$kept" "^$sandbox_tmp/zamto-sandbox\\.[^/]+$"
[ -n "$kept" ] && [ -p "$kept$pipe_dir/zamto_pipe_3" ] ||
  fail "--keep: no pipe kept ($(cat "$scratch/keep"))"
[ -n "$kept" ] && rm -rf "$kept"
expect_nothing_left "with --keep, once its folder is removed"

finish
