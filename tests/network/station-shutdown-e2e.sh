#!/usr/bin/env bash
# A real headless station publishing to a real broker (docs/mosquitto/'s
# configuration, a test CA), stopped by SIGTERM.
#   station-shutdown-e2e.sh MODE ORVAKE SOURCE_DIR
# MODE:
#   fifo     its echo log and hourly log are replaced by FIFOs while it
#            publishes: each is one line, and SIGTERM still ends the station
#            within its limit
#   ca-fifo  ca_file names a FIFO: one line, and SIGTERM ends the station
#   drain    SIGTERM while an echo is still sounding: the echo row and the
#            hourly row written at the shut-down reach the broker before the
#            station ends, so the broker holds exactly what the logs hold
set -euo pipefail
mode="$1"
orvake="$2"
source_dir="$3"
# shellcheck source=broker-test-run.sh
source "$source_dir/tests/network/broker-test-run.sh"

station=""
fail() {
  echo "station-shutdown-e2e ($mode): $*" >&2
  # A station that may not heed SIGTERM must not hold the clean-up.
  [ -n "$station" ] && kill -KILL "$station" 2>/dev/null || true
  for f in "$dir"/out-* "$broker/broker.log" "$dir"/A/echoes-*.csv "$dir"/A/hourly-*.csv \
    "$dir/seen"; do
    [ -f "$f" ] && [ ! -p "$f" ] && { echo "--- $f:" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit="$1"; shift
  local until=$(( $(date +%s) + limit ))
  while ! "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.1
  done
}

mkdir -p "$broker"
"$source_dir/tests/support/mqtt-broker.sh" setup "$broker" "$source_dir"
"$source_dir/tests/support/mqtt-broker.sh" start "$broker"
port=$(cat "$broker/port")
url="mqtts://127.0.0.1:$port"
sub=(-h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u watcher -P pw-watcher -q 1)

s="$dir/A"
mkdir -p "$s"
printf '15\r\n1000\r\n800\r\n' >"$s/Create.txt"
printf 'A\r\nTest station A\r\n' >"$s/Header.txt"
cp "$broker/pass-A" "$s/broker-password"
cp "$broker/ca.crt" "$s/ca.crt"
ca=ca.crt
[ "$mode" = ca-fifo ] && { mkfifo "$s/ca-fifo"; ca=ca-fifo; }
cat >"$s/Observer.ini" <<INI
observer=TestA
latitude=50.5
longitude=4.25
frequencies=143.050
[network]
broker=$url
user=A
password_file=broker-password
ca_file=$ca
INI

pings=()
if [ "$mode" = fifo ]; then
  # An earlier month's logs, which the publisher follows from their ends.
  printf 'start,duration_s,peak_db,peak_hz,start_utc\n' >"$s/echoes-2000-01.csv"
  printf 'hour_start_local,hour_start_utc,echoes,seconds_recorded\n' >"$s/hourly-2000-01.csv"
fi
if [ "$mode" = drain ]; then
  # A short ping, then a tone that is still sounding when the signal comes.
  t0=$(( $(date +%s) + 6 ))
  long=$((t0 + 6))
  pings=("$t0")
  for ((i = 0; i < 120; i++)); do pings+=($((long + i))); done
  # The broker keeps what it gets for the spy's session from now on.
  mosquitto_sub "${sub[@]}" -i shutdown-spy -c -E -t 'orvake/v1/A/echo' -t 'orvake/v1/A/hour' \
    2>"$dir/out-spy" || fail "the spy could not subscribe"
fi

(cd "$s" && exec "$orvake" --headless --input "pipe:python3 $source_dir/tests/network/tones.py ${pings[*]}") \
  >"$dir/out-A" 2>&1 &
station=$!
pids+=($station)

# Ends the station by SIGTERM; it must be gone well within twice its 5 s.
stop_within_limit() {
  local start status=0 killer
  start=$(date +%s%N)
  kill -TERM "$station"
  (sleep 10; kill -KILL "$station" 2>/dev/null) &
  killer=$!
  wait "$station" || status=$?
  kill "$killer" 2>/dev/null || true
  wait "$killer" 2>/dev/null || true
  echo "stopped after $(( ($(date +%s%N) - start) / 1000000 )) ms, status $status"
  [ "$status" -ne 137 ] || fail "the station was still running 10 s after SIGTERM"
}

case "$mode" in
fifo)
  # Under way and publishing: the broker has its status.
  timeout 30 mosquitto_sub "${sub[@]}" -C 1 -t orvake/v1/A/status >"$dir/status" ||
    fail "the station never came online"
  rm "$s/echoes-2000-01.csv" "$s/hourly-2000-01.csv"
  mkfifo "$s/echoes-2000-01.csv" "$s/hourly-2000-01.csv"
  # The test holds both open for writing, so a reader that opened them
  # blocking would get past the open and wait in the read.
  exec 7<>"$s/echoes-2000-01.csv" 8<>"$s/hourly-2000-01.csv"
  for log in echoes hourly; do
    wait_for 30 grep -q "network: .*/$log-2000-01.csv is not a regular file; its rows are not sent" \
      "$dir/out-A" || fail "no line for the $log log that is a FIFO"
  done
  # Said once, not at every look.
  sleep 1
  [ "$(grep -c "echoes-2000-01.csv is not a regular file" "$dir/out-A")" -eq 1 ] ||
    fail "the FIFO's line came more than once"
  stop_within_limit
  exec 7>&- 8>&-
  ;;
ca-fifo)
  wait_for 30 grep -q "network: no connection to the broker $url (cannot use the certificate authority .*/ca-fifo: it is not a regular file); retrying" \
    "$dir/out-A" || fail "no line for the certificate authority that is a FIFO"
  stop_within_limit
  ;;
drain)
  # Under way: the short ping's row is in the log.
  wait_for 60 bash -c "[ \"\$(tail -n +2 $s/echoes-*.csv 2>/dev/null | wc -l)\" -ge 1 ]" ||
    fail "the short ping was not logged"
  # Well into the long tone.
  now=$(date +%s)
  [ "$now" -lt $((long + 4)) ] && sleep $((long + 4 - now))
  stop_within_limit
  # What the broker kept for the spy while it was away.
  timeout 20 mosquitto_sub "${sub[@]}" -i shutdown-spy -c -v -W 5 -t 'orvake/v1/A/echo' \
    -t 'orvake/v1/A/hour' >"$dir/seen" 2>>"$dir/out-spy" || true
  python3 - "$s" "$dir/seen" "$long" <<'PY' || fail "the broker does not hold what the logs hold"
import calendar, csv, glob, json, os, sys, time
folder, seen_file, long_start = sys.argv[1], sys.argv[2], int(sys.argv[3])
def utc(text):
    return calendar.timegm(time.strptime(text.strip(), "%Y-%m-%d %H:%M:%S"))
echoes = [r for f in sorted(glob.glob(os.path.join(folder, "echoes-*.csv"))) for r in csv.DictReader(open(f))]
hours = [r for f in sorted(glob.glob(os.path.join(folder, "hourly-*.csv"))) for r in csv.DictReader(open(f))]
want_echoes = {"A-" + time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(utc(r["start_utc"]))) for r in echoes}
want_hours = {(time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(utc(r["hour_start_utc"]))), int(r["echoes"])) for r in hours}
got_echoes, got_hours = set(), set()
for line in open(seen_file):
    topic, _, payload = line.strip().partition(" ")
    m = json.loads(payload)
    if topic.endswith("/echo"):
        got_echoes.add(m["id"])
    else:
        got_hours.add((m["hour_utc"], m["echoes"]))
print("echo log:", sorted(want_echoes), "hourly log:", sorted(want_hours))
print("broker:", sorted(got_echoes), sorted(got_hours))
# The tone still sounding at the signal is the log's last row, written at
# the shut-down; the hour's row is written then too. (An echo's start is the
# start of the second in which it was first heard: the second before the
# tone's, when the tone began within it.)
last = max(utc(r["start_utc"]) for r in echoes) if echoes else 0
if len(echoes) < 2 or last < long_start - 1 or not hours:
    print("the shut-down's rows are not in the logs", file=sys.stderr)
    sys.exit(1)
sys.exit(0 if want_echoes == got_echoes and want_hours == got_hours else 1)
PY
  ;;
esac
if grep -q "pw-" "$dir/out-A"; then fail "a password in the output"; fi
echo "station-shutdown-e2e ($mode): passed"
