#!/usr/bin/env bash
# zamto-sandbox: the device layout inside, the command's status out, the host's device folders
# as they were and no process or file of the run left afterwards, logs and kept folders where
# asked, and one line when bubblewrap cannot run; a command that cannot run, the sample
# configuration without --conf, a kept sandbox joined from the host and with --join.
source "$(dirname "$0")/../support/script_test_lib.sh"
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

# An entry of a folder on the way to what the sandbox adds (here /etc, on the way to /etc/group)
# that is removed between the sandbox's listing and bubblewrap's start, as a package install's
# temporary file can be: left out, the run goes on. Needs a file of the test's own in /etc.
if vanishing=$(mktemp /etc/zamto-sandbox-test.XXXXXX 2>/dev/null); then
  mkdir "$scratch/vanish-bin"
  printf '#!/bin/sh\ncase " $* " in *" %s "*) rm -f %s ;; esac\nexec %s "$@"\n' \
    "$vanishing" "$vanishing" "$(command -v bwrap)" >"$scratch/vanish-bin/bwrap"
  chmod +x "$scratch/vanish-bin/bwrap"
  status=0
  PATH="$scratch/vanish-bin:$PATH" in_sandbox -- true 2>"$scratch/err" || status=$?
  rm -f "$vanishing"
  expect_eq "an entry that vanished before bubblewrap started: status" "$status" 0
  expect_eq "an entry that vanished: bubblewrap's lines" "$(grep '^bwrap:' "$scratch/err")" ""
else
  echo "note: no file of the test's own in /etc, the vanishing-entry case is not run"
fi

# --log: the daemon and the command's stderr into files, stdout stays.
out=$(in_sandbox --log "$scratch/logs" -- sh -c 'echo to-stdout; echo to-stderr >&2')
expect_eq "stdout with --log" "$out" to-stdout
expect_eq "command log" "$(cat "$scratch/logs/sh.log")" to-stderr
expect_match "daemon log" "$(cat "$scratch/logs/zamto-alarmd.log")" "listening on .*stopped"

expect_nothing_left "with --log"

# A command that cannot run: said in the sandbox's own words, with the shell's statuses.
touch "$scratch/not-executable"
cases=(
  "nosuchcmd|127|zamto-sandbox: nosuchcmd: not found"
  "./no/such/program|127|zamto-sandbox: ./no/such/program: not found"
  "$scratch/not-executable|126|zamto-sandbox: $scratch/not-executable: Permission denied"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r command expected_status expected_line <<<"$entry"
  status=0
  in_sandbox --no-alarmd -- "$command" 2>"$scratch/err" || status=$?
  expect_eq "$command: status" "$status" "$expected_status"
  expect_eq "$command: the line" "$(cat "$scratch/err")" "$expected_line"
done

# Without --conf the host's configuration, or when it has none the sample, is where the library
# reads it, so a module finds one.
expected_conf=$programs/tools/zamto-sandbox/zamto_os.conf
[ ! -e "$conf_path" ] || expected_conf=$conf_path
in_sandbox --no-alarmd -- cat "$conf_path" >"$scratch/conf-inside" ||
  fail "no configuration inside without --conf"
expect_eq "the configuration inside without --conf" \
  "$(cmp -s "$scratch/conf-inside" "$expected_conf" && echo same)" same
status=0
in_sandbox --no-alarmd -- "$msg_tool" send --from IMC --to IGSD --type 1 2>"$scratch/err" ||
  status=$?
expect_eq "a module's start without --conf: no error but the send's" \
  "$(grep -c ' E OSAL .*zamto_conf_read_from_file' "$scratch/err")" 0

# --keep: one export line at the start reaches the sandbox from the host, --join runs a command
# beside it, and the folder is named at the end.
in_sandbox --keep -- "$msg_tool" listen IPE --count 3 >"$scratch/kept.out" 2>"$scratch/keep" &
keeper=$!
wait_for_line "$scratch/keep" "listening as ZAMTO_MODULE_IPE"
settings=$(grep '^export ' "$scratch/keep" || true)
expect_match "--keep: the export line" "$settings" \
  "^export ZAMTO_PIPE_PREFIX=[^ ]+/zs\.[^/ ]+/pipes/zamto_pipe_ ZAMTO_ALARM_SOCKET=[^ ]+/zs\.[^/ ]+/socket/alarm_svc ZAMTO_CONF_PATH=[^ ]+$"
prefix=$(env -i bash -c "$settings; echo \$ZAMTO_PIPE_PREFIX")
[ "${#prefix}" -le 60 ] || fail "--keep: the pipe prefix $prefix is longer than 60 characters"
on_host() { (eval "$settings" && "$@"); }  # COMMAND...: run with the export line's settings
on_host "$msg_tool" send --from IMC --to IPE --type IPE_RUN_PF --text from-host \
  2>"$scratch/host.err" || fail "a send from the host: $(cat "$scratch/host.err")"
status=0
on_host "$msg_tool" listen IPE --count 1 2>"$scratch/host.err" || status=$?
expect_eq "listen from the host on the held queue" "$status" 1
kept=${prefix%/pipes/zamto_pipe_}
in_sandbox --join "$kept" -- "$msg_tool" monitor --count 2 >"$scratch/monitor.out" \
  2>"$scratch/monitor.err" &
watcher=$!
wait_for_line "$scratch/monitor.err" "monitor: watching"
in_sandbox --join "$kept" -- "$msg_tool" send --from IMC --to IPE --type IPE_RUN_PF \
  --text from-joined 2>"$scratch/join.err" || fail "a send from --join: $(cat "$scratch/join.err")"
in_sandbox --join "$kept" -- sh -c 'cmp -s /etc/zamto/zamto_os.conf "$1" && echo same' sh \
  "$expected_conf" >"$scratch/join.out" ||
  fail "--join: no configuration"
wait "$watcher" || fail "a monitor with --join ended with $?"
# The record's send and its receive, in either order: each process reports its own.
expect_eq "--join: a monitor sees the kept sandbox's traffic" \
  "$(grep -oE '^[0-9.]+ (send|receive) .* src=IMC dst=IPE type=MSG_TYPE_IPE_RUN_PF ' \
       "$scratch/monitor.out" | cut -d' ' -f2 | sort | tr '\n' ' ')" "receive send "
expect_eq "--join: the kept sandbox's configuration" "$(cat "$scratch/join.out")" same
# SIGTERM and SIGINT sent to zamto-sandbox --join reach its command inside. Job control on,
# so that the command in the background does not start with SIGINT ignored, as a shell's
# background commands otherwise do.
set -m
for signal_name in TERM INT; do
  # Not through in_sandbox: a function in the background is a subshell, which the signal
  # would reach instead.
  TMPDIR=$sandbox_tmp ZAMTO_TEST_RUN=$scratch "$sandbox" --join "$kept" -- \
    sh -c 'trap "echo got-$1; exit 0" "$1"; echo ready; sleep 100 & wait' sh "$signal_name" \
    >"$scratch/joined.out" 2>/dev/null &
  joined=$!
  wait_for_line "$scratch/joined.out" '^ready$'
  kill -"$signal_name" "$joined"
  status=0
  wait "$joined" || status=$?
  expect_eq "--join: SIG$signal_name reaches the command" "$(tail -n 1 "$scratch/joined.out")" \
    "got-$signal_name"
  expect_eq "--join: the command's status after SIG$signal_name" "$status" 0
done
set +m
on_host "$msg_tool" send --from IMC --to IPE --type IPE_RUN_PF --text last 2>/dev/null ||
  fail "the last send from the host"
wait "$keeper" || fail "the kept sandbox ended with $?"
expect_eq "the kept sandbox's module got both" \
  "$(grep -o 'text="[a-z-]*"' "$scratch/kept.out" | tr '\n' ' ')" \
  'text="from-host" text="from-joined" text="last" '
expect_eq "--keep: the folder named at the end" "$(tail -n 1 "$scratch/keep")" \
  "zamto-sandbox: pipe and socket folders kept in $kept"
status=0
in_sandbox --join "$scratch" -- true 2>"$scratch/err" || status=$?
expect_eq "--join of no kept sandbox: status" "$status" 1
expect_eq "--join of no kept sandbox: the line" "$(cat "$scratch/err")" \
  "zamto-sandbox: $scratch: not a sandbox kept by zamto-sandbox --keep"
[ -n "$kept" ] && rm -rf "$kept"
expect_nothing_left "with --keep, once its folder is removed"

finish
