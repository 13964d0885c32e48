#!/usr/bin/env bash
# Runs one end-to-end protocol case and compares what the server writes with what is
# expected.
#
#   run_protocol_case.sh SERVER CASE EXPECTED_OUTPUT
#
# A progress report carries figures of the moment (memory, times): it is compared as
# {"res":"prog"}, and the host's memory that getSystemInfo answers as zeros. When CASE.sed
# exists, its sed -E script is applied to the output too, for other figures that depend on
# how far a run got (such as the number of runs of an interrupted statistical query). CASE.in answers each report with its next request ("continue" or
# "interrupt"), so a case can interrupt a query at its first report after the start.
#
# CASE is the path of the case without extension: CASE.in holds the requests, CASE.status
# the expected exit status (default 0). When CASE.signal names a signal (such as TERM), the
# input is kept open after CASE.in, and the signal is sent as soon as the server has
# written everything that precedes the signal's text in EXPECTED_OUTPUT. When CASE.vmlimit
# holds a number, the server runs with that many KiB of address space (a model too large for
# the memory it has); a server built with the address sanitizer, which reserves far more
# than that for itself, skips such a case (exit status 77). When CASE.setup exists, it is run
# with bash in the scratch folder before the server starts, to make the files the case names
# (a named pipe, a sparse file of gigabytes). Every wait is bounded; a mismatch prints a diff
# and fails.
set -uo pipefail

# Absolute, since the server runs in a scratch folder.
server=$(readlink -f "$1")
case_path=$(readlink -f "$2")
expected=$(readlink -f "$3")
limit_seconds=20

expected_status=0
[[ -f $case_path.status ]] && expected_status=$(tr -d '[:space:]' <"$case_path.status")

if [[ -f $case_path.vmlimit ]]; then
  grep -q __asan_init "$server" && exit 77
  ulimit -v "$(tr -d '[:space:]' <"$case_path.vmlimit")"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The server runs in the scratch folder: files a case writes (saveStrategy) go with it.
cd "$work" || exit 1
actual=$work/stdout
if [[ -f $case_path.setup ]]; then
  bash "$case_path.setup" || { echo "setup failed: $case_path.setup"; exit 1; }
fi

if [[ -f $case_path.signal ]]; then
  signal=$(tr -d '[:space:]' <"$case_path.signal")
  signal_text="{\"#error\": \"Server received SIG$signal signal\"}"
  before_signal=$(( $(wc -c <"$expected") - ${#signal_text} ))
  mkfifo "$work/stdin"
  timeout "$limit_seconds" "$server" <"$work/stdin" >"$actual" &
  pid=$!
  exec 3>"$work/stdin"  # held open: the server must not see the end of its input
  cat "$case_path.in" >&3
  # Wait until the output before the signal is complete (at most the limit).
  for ((i = 0; i < limit_seconds * 200; i++)); do
    (( $(wc -c <"$actual") >= before_signal )) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  # timeout passes the signal on to the server.
  kill -s "$signal" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  exec 3>&-
else
  timeout "$limit_seconds" "$server" <"$case_path.in" >"$actual"
  status=$?
fi

sed -E -i -e 's/\{"res":"prog","info":\{[^}]*\}\}/{"res":"prog"}/g' \
  -e 's/\{"res":"ok","info":\{"virt":[0-9]+,"phys":[0-9]+,"swap":[0-9]+\}\}/{"res":"ok","info":{"virt":0,"phys":0,"swap":0}}/g' \
  "$actual"
[[ -f $case_path.sed ]] && sed -E -i -f "$case_path.sed" "$actual"

failed=0
if ! cmp -s "$expected" "$actual"; then
  echo "output differs from $expected:"
  diff -u --label expected --label actual "$expected" "$actual"
  failed=1
fi
if [[ $status != "$expected_status" ]]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
exit $failed
