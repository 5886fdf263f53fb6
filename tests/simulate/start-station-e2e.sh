#!/usr/bin/env bash
# scripts/start-station, the last step of scripts/run: without any sound input
# it says so in one line and shows the simulated sky (in the demo folder, with
# the page served); with a sound server that answers it starts the station on
# it and never falls back.
#   start-station-e2e.sh ORVAKE SOURCE_DIR
set -euo pipefail
orvake="$1"
source_dir="$2"
dir="$(mktemp -d)"
pid=""
pulse_started=0
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ "$pulse_started" -eq 1 ]; then "$source_dir/tests/support/pulse-server.sh" stop "$dir/pulse" || true; fi
  rm -rf -- "$dir"
}
trap cleanup EXIT

fail() {
  echo "start-station-e2e: $*" >&2
  for f in "$dir"/out-*; do echo "--- $f:" >&2; cat "$f" >&2; done
  exit 1
}

# A free port on the loopback for the page.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export ORVAKE_HTTP="127.0.0.1:$port" ORVAKE_PROBE_SECONDS=8
# No display, as on the newcomer's server: the station runs headless.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Starts scripts/start-station for `name` in the background; its output in out-NAME.
start() {
  local name="$1"
  mkdir -p "$dir/$name/station"
  printf '15\r\n1000\r\n800\r\n' >"$dir/$name/station/Create.txt"
  printf 'RUN\r\nTest station\r\n' >"$dir/$name/station/Header.txt"
  "$source_dir/scripts/start-station" "$orvake" "$dir/$name/station" "$dir/$name/demo" \
    </dev/null >"$dir/out-$name" 2>&1 &
  pid=$!
}

stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

# Waits up to $2 seconds for a line matching $1 in out-$3.
wait_for() {
  local i
  for ((i = 0; i < $2 * 4; i++)); do
    grep -q -- "$1" "$dir/out-$3" && return 0
    sleep 0.25
  done
  return 1
}

# 1. No sound input at all: no sound server, and an ALSA without devices.
printf '' >"$dir/empty-asound.conf"
(
  export PULSE_SERVER="unix:$dir/no-such-socket" ALSA_CONFIG_PATH="$dir/empty-asound.conf"
  start none
  echo "$pid" >"$dir/pid-none"
  wait "$pid" || true
) &
runner=$!
for ((i = 0; i < 40; i++)); do [ -s "$dir/pid-none" ] && break; sleep 0.25; done
pid=$(cat "$dir/pid-none")
wait_for "no sound input found: showing a simulated sky; see --list-inputs" 20 none ||
  fail "no fallback without a sound input"
wait_for "web page at http://127.0.0.1:$port/" 10 none || fail "the page's address was not printed"
python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=5).read()' \
  "http://127.0.0.1:$port/status.json" || fail "the page is not served"
[ "$(grep -c 'no sound input found' "$dir/out-none")" -eq 1 ] || fail "the fallback was told more than once"
kill -TERM "$pid"
wait "$runner" || true
pid=""
[ -f "$dir/none/demo/Create.txt" ] || fail "the demo folder was not set up"
# The demo says it is one, and where its files go.
grep -q "go to $dir/none/demo, never to $dir/none/station (Ctrl-C stops it)" "$dir/out-none" ||
  fail "the fallback did not say where the files go"
sed -n 2p "$dir/none/demo/Header.txt" | grep -q '^Simulated sky: not a real station' ||
  fail "the demo's charts do not say they show a simulated sky"
grep -qx 'remarks=Simulated sky: not a real observation' "$dir/none/demo/Observer.ini" ||
  fail "the demo has no Observer.ini of its own"
ls "$dir/none/demo"/hourly-*.csv >/dev/null 2>&1 || fail "the demo station kept no log"
! ls "$dir/none/station"/hourly-*.csv >/dev/null 2>&1 || fail "the demo wrote into the station's folder"

# 2. A sound server that answers: the station starts on it, no fallback.
eval "$("$source_dir/tests/support/pulse-server.sh" start "$dir/pulse")"
pulse_started=1
start real
sleep $((ORVAKE_PROBE_SECONDS + 6))
grep -q "no sound input found" "$dir/out-real" && fail "fell back although a sound input answers"
wait_for "web page at http://127.0.0.1:$port/" 10 real || fail "the page's address was not printed"
grep -q "starting ORVAKE headless" "$dir/out-real" || fail "not started headless without a display"
stop
ls "$dir/real/station"/hourly-*.csv >/dev/null 2>&1 || fail "the station kept no log"
[ ! -e "$dir/real/demo" ] || fail "a demo folder was made although a sound input answers"
echo "start-station-e2e: fallback only without a sound input"
