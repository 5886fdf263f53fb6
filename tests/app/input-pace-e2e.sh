#!/usr/bin/env bash
# Inputs that do not behave like a receiver, through the real program: a
# command that writes sound as fast as it can, and one that writes a single
# byte value for ever. Each is told in one line, on the page, in /status.json
# and in /metrics, and the hourly log never holds more seconds than went by.
#   input-pace-e2e.sh ORVAKE
set -euo pipefail
orvake="$1"
dir="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
fail() {
  echo "input-pace-e2e: $*" >&2
  [ -f "$dir/run/err" ] && cat "$dir/run/err" >&2
  exit 1
}
get() { python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "http://127.0.0.1:$port$1"; }

# Runs the station on input $1 until its line $2 shows, checks the page's
# field $3 and metric $4, stops it, and checks the hourly log against the
# time that went by.
check() {
  local input="$1" line="$2" field="$3" metric="$4" i start end
  rm -rf "$dir/run" && mkdir "$dir/run"
  printf '15\r\n1000\r\n800\r\n' >"$dir/run/Create.txt"
  printf 'PACE\r\nTest station\r\n' >"$dir/run/Header.txt"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  start=$(date +%s.%N)
  (cd "$dir/run" && exec "$orvake" --headless --input "$input" --input-format u8:8192 \
    --http "127.0.0.1:$port" </dev/null 2>err) &
  pid=$!
  for ((i = 0; i < 240; i++)); do
    grep -qF -- "$line" "$dir/run/err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the station ended on $input"
    sleep 0.25
  done
  grep -qF -- "orvake: $line" "$dir/run/err" || fail "no line '$line' for $input"
  [ "$(grep -cF -- "$line" "$dir/run/err")" -eq 1 ] || fail "'$line' told more than once"
  get /status.json | grep -q "\"$field\":true" || fail "/status.json has no $field true"
  get /metrics | grep -qx "$metric 1" || fail "/metrics has no '$metric 1'"
  get / | grep -q 'id="pace" class="bad"' || fail "the page does not show the input's sound in red"
  kill -TERM "$pid"
  wait "$pid" || fail "the station did not end cleanly on $input"
  pid=""
  end=$(date +%s.%N)
  # Every row of the run, against the time from before its start to after its
  # end, and the 5 s a sound server may hand over at once from before.
  awk -F, -v start="$start" -v end="$end" 'FNR > 1 { s += $4 }
    END { if (s > end - start + 5) { printf "%s s recorded in %s s\n", s, end - start; exit 1 } }' \
    "$dir/run"/hourly-*.csv || fail "the hourly log counts more seconds than went by on $input: $(cat "$dir/run"/hourly-*.csv)"
}

check "pipe:cat /dev/urandom" \
  "the sound input delivers sound faster than real time: only as much as time goes by is counted as recorded" \
  input_fast orvake_input_fast
check "pipe:tr '\\000' '\\200' </dev/zero" \
  "the sound input has given only the sample value 128 for a minute: it is silent, or not connected" \
  input_flat orvake_input_flat
echo "input-pace-e2e: fast and flat inputs told, and no more seconds counted than went by"
