#!/usr/bin/env bash
# `orvake --headless --input demo` for a minute: the simulated sky flows at
# real time through the sound input, and the station logs its echoes.
#   demo-input-e2e.sh ORVAKE
set -euo pipefail
orvake="$1"
dir="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf -- "$dir"
}
trap cleanup EXIT

printf '15\r\n1000\r\n800\r\n' >"$dir/Create.txt"
printf 'DEMO\r\nSimulated sky\r\n' >"$dir/Header.txt"
QT_QPA_PLATFORM=offscreen "$orvake" --headless --dir "$dir" --input demo:7 \
  </dev/null >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
sleep 60
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""

fail() {
  echo "demo-input-e2e: $*" >&2
  echo "--- standard error:" >&2
  cat "$dir/stderr" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
! grep -q 'sound input' "$dir/stderr" || fail "the demo input was reported lost"
echoes=$(tail -n +2 "$dir"/echoes-*.csv | wc -l)
[ "$echoes" -ge 1 ] || fail "no echo logged in a minute"
# The hour's row counts the sound received: at most the minute that passed
# (the sky flows at real time, never faster), and most of it (a loaded
# machine may take a few seconds to start the program).
seconds=$(tail -n 1 "$dir"/hourly-*.csv | cut -d, -f4 | tr -d '\r')
awk -v s="$seconds" 'BEGIN { exit !(s >= 35 && s <= 62) }' || fail "$seconds s of sound recorded in a minute"
echo "demo-input-e2e: $echoes echoes, $seconds s of sound"
