#!/usr/bin/env bash
# The live headless station with --clips on the simulated sky of --input
# demo: the clips appear while it records, and after SIGTERM there is
# exactly one WAV and one PNG per logged echo, the last one's included.
#   station-clips-e2e.sh ORVAKE CHECK_CLIPS_PY
set -euo pipefail
orvake="$(realpath "$1")"
check="$(realpath "$2")"
dir="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
fail() {
  echo "station-clips-e2e: $*" >&2
  echo "--- standard error:" >&2
  cat "$dir/stderr" >&2
  exit 1
}

printf '15\r\n1000\r\n800\r\n' >"$dir/Create.txt"
printf 'DEMO\r\nSimulated sky\r\n' >"$dir/Header.txt"
QT_QPA_PLATFORM=offscreen "$orvake" --headless --dir "$dir" --input demo:7 --clips clips \
  </dev/null >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
# A picture written while the station records: the writer keeps up without
# waiting for the end. (The sky is paced in real time; its first echoes come
# within a minute.)
for ((i = 0; i < 480; i++)); do
  [ -n "$(find "$dir/clips" -name '*.png' 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the station ended by itself"
  sleep 0.25
done
[ -n "$(find "$dir/clips" -name '*.png' 2>/dev/null)" ] || fail "no clip written in two minutes"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
python3 "$check" "$dir/clips" "$dir"/echoes-*.csv >/dev/null || fail "clips not as logged"
! grep -q 'clip' "$dir/stderr" || fail "a clip was reported"
echo "station-clips-e2e: $(($(cat "$dir"/echoes-*.csv | wc -l) - 1)) echoes, each with its clip"
