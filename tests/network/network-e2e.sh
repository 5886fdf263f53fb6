#!/usr/bin/env bash
# A network of real headless stations, a real broker (docs/mosquitto/'s
# configuration, a test CA) and the watcher, end to end.
#   network-e2e.sh MODE ORVAKE ORVAKE_NETWORK SOURCE_DIR
# MODE:
#   basic    stations A and B hear the same 20 pings, C others: the watcher
#            finds exactly A+B's 20, as orvake-network match finds in the logs
#   outage   the same while the broker is stopped for 60 s and started again:
#            every echo of the logs reaches the watcher, the coincidences are
#            complete
#   restart  station A is restarted mid-run: it sends again nothing the
#            broker acknowledged, apart from at most the last one
set -euo pipefail
mode="$1"
orvake="$2"
network="$3"
source_dir="$4"
# shellcheck source=broker-test-run.sh
source "$source_dir/tests/network/broker-test-run.sh"

fail() {
  echo "network-e2e ($mode): $*" >&2
  for f in "$dir"/out-* "$broker/broker.log" "$dir"/watch/coincidences-*.csv "$dir"/match.csv; do
    [ -f "$f" ] && { echo "--- $f:" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

mkdir -p "$broker"
"$source_dir/tests/support/mqtt-broker.sh" setup "$broker" "$source_dir"
"$source_dir/tests/support/mqtt-broker.sh" start "$broker"
port=$(cat "$broker/port")
url="mqtts://127.0.0.1:$port"

# Pings: A and B at the same instants, 8 s apart; C halfway between them,
# further than the 2 s window from any of theirs.
spacing=8
count=20
t0=$(( $(date +%s) + 8 ))
ab=() ; c=()
for ((i = 0; i < count; i++)); do ab+=( $((t0 + spacing * i)) ); done
for ((i = 0; i < count; i += 2)); do c+=( $((t0 + spacing * i + spacing / 2)) ); done
end=$((t0 + spacing * count + 2))

station_dir() {
  local id="$1"
  mkdir -p "$dir/$id"
  printf '15\r\n1000\r\n800\r\n' >"$dir/$id/Create.txt"
  printf '%s\r\nTest station %s\r\n' "$id" "$id" >"$dir/$id/Header.txt"
  cp "$broker/pass-$id" "$dir/$id/broker-password"
  cp "$broker/ca.crt" "$dir/$id/ca.crt"
  cat >"$dir/$id/Observer.ini" <<INI
observer=Test$id
latitude=50.5
longitude=4.25
frequencies=143.050
[network]
broker=$url
user=$id
password_file=broker-password
ca_file=ca.crt
INI
}

declare -A station_pid
start_station() {
  local id="$1"; shift
  (cd "$dir/$id" && exec "$orvake" --headless --input "pipe:python3 $source_dir/tests/network/tones.py $*") \
    >>"$dir/out-$id" 2>&1 &
  station_pid[$id]=$!
  pids+=($!)
}
stop_station() {
  kill -TERM "${station_pid[$1]}" 2>/dev/null || true
  wait "${station_pid[$1]}" 2>/dev/null || true
}

for id in A B C; do station_dir "$id"; done

# Every echo message the broker passes, as the watcher's user sees them: a
# kept session of its own, so nothing is missed while the broker is away.
mosquitto_sub -h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u watcher -P pw-watcher \
  -i e2e-spy -c -q 1 -t 'orvake/v1/+/echo' >"$dir/echoes-seen" 2>"$dir/out-spy" &
pids+=($!)
"$network" watch --broker "$url" --user watcher --password-file "$broker/pass-watcher" \
  --ca-file "$broker/ca.crt" --out "$dir/watch" >"$dir/out-watch" 2>&1 &
watch_pid=$!
pids+=($watch_pid)

start_station A "${ab[@]}"
start_station B "${ab[@]}"
start_station C "${c[@]}"

case "$mode" in
outage)
  # The broker goes away for 60 s from the fourth ping on.
  sleep $((t0 + 3 * spacing - $(date +%s)))
  "$source_dir/tests/support/mqtt-broker.sh" stop "$broker"
  sleep 60
  "$source_dir/tests/support/mqtt-broker.sh" start "$broker"
  ;;
restart)
  # Between two pings, so that the restarted station is back for the next.
  sleep $((t0 + count * spacing / 2 + spacing / 2 - $(date +%s)))
  stop_station A
  cp "$dir/A/network-position.txt" "$dir/position-at-stop"
  start_station A "${ab[@]}"
  ;;
esac

now=$(date +%s)
[ "$now" -lt "$end" ] && sleep $((end - now))
# The last echoes reach the broker and the watcher (within a second or two;
# the bar is far above that).
sleep 10
for id in A B C; do stop_station "$id"; done
sleep 2
kill -TERM "$watch_pid"; wait "$watch_pid" || fail "the watcher did not stop cleanly"

# The logs hold what the stations heard.
rows() { tail -n +2 "$1" | wc -l; }
# A restarted station may miss a ping while it starts again.
a_least=$count
[ "$mode" = restart ] && a_least=$((count - 1))
[ "$(rows "$dir"/A/echoes-*.csv)" -ge "$a_least" ] || fail "station A logged $(rows "$dir"/A/echoes-*.csv) echoes, not $count"
[ "$(rows "$dir"/B/echoes-*.csv)" -eq "$count" ] || fail "station B logged $(rows "$dir"/B/echoes-*.csv) echoes"
[ "$(rows "$dir"/C/echoes-*.csv)" -eq $((count / 2)) ] || fail "station C logged $(rows "$dir"/C/echoes-*.csv) echoes"

# Every echo of every log reached the broker (ids as the logs give them).
python3 - "$dir" <<'PY' || fail "the echoes seen are not the logs' echoes"
import csv, json, sys, glob, os
d = sys.argv[1]
want = set()
for sid in "ABC":
    for f in glob.glob(os.path.join(d, sid, "echoes-*.csv")):
        for row in csv.DictReader(open(f)):
            want.add(sid + "-" + row["start_utc"].replace("-", "").replace(":", "").replace(" ", "T") + "Z")
seen = [json.loads(l)["id"] for l in open(os.path.join(d, "echoes-seen")) if l.strip()]
missing = want - set(seen)
extra = set(seen) - want
if missing or extra:
    print("missing", sorted(missing), "extra", sorted(extra), file=sys.stderr)
    sys.exit(1)
PY

# The watcher's coincidences: exactly A and B's, each of the 20 once in its
# final form, and the same as the logs give offline.
csv_file=$(ls "$dir"/watch/coincidences-*.csv)
"$network" match A="$(ls "$dir"/A/echoes-*.csv)" B="$(ls "$dir"/B/echoes-*.csv)" \
  C="$(ls "$dir"/C/echoes-*.csv)" >"$dir/match.csv" || fail "match failed"
[ "$(rows "$dir/match.csv")" -eq "$(rows "$dir"/A/echoes-*.csv)" ] ||
  fail "match found $(rows "$dir/match.csv") coincidences, not one per echo of A"
if grep -q ',C\| C' "$dir/match.csv"; then fail "C is in a coincidence"; fi
sort "$dir/match.csv" >"$dir/match.sorted"
sort -u "$csv_file" >"$dir/watch.sorted"
diff "$dir/match.sorted" "$dir/watch.sorted" >&2 || fail "the watcher's coincidences differ from the logs'"

# No password in any output.
if grep -rq "pw-" "$dir"/out-* "$dir/watch" "$dir/match.csv"; then fail "a password in the output"; fi

# Each station says once that it is connected.
for sid in B C; do
  [ "$(grep -c "network: connected to broker $url as '$sid'" "$dir/out-$sid")" -eq 1 ] ||
    fail "station $sid did not say once that it is connected"
done

case "$mode" in
outage)
  grep -q "network: broker $url lost" "$dir/out-A" || fail "no lost line from station A"
  [ "$(grep -c "network: broker $url lost" "$dir/out-A")" -eq 1 ] || fail "more than one lost line"
  grep -q "network: broker $url back after" "$dir/out-A" || fail "no back line from station A"
  ;;
restart)
  # Echoes of A acknowledged before the stop and sent again after it: at
  # most the last one.
  python3 - "$dir" <<'PY' || fail "station A sent again what the broker had acknowledged"
import json, os, sys
d = sys.argv[1]
file, offset = open(os.path.join(d, "position-at-stop")).read().split()
log = open(os.path.join(d, "A", file), "rb").read()[: int(offset)].decode()
acked = set()
for line in log.splitlines()[1:]:
    utc = line.split(",")[4]
    acked.add("A-" + utc.replace("-", "").replace(":", "").replace(" ", "T") + "Z")
ids = [json.loads(l)["id"] for l in open(os.path.join(d, "echoes-seen")) if l.strip()]
again = [i for i in set(ids) if i in acked and ids.count(i) > 1]
print("acknowledged before the stop:", len(acked), "sent again:", again)
sys.exit(0 if len(acked) >= 5 and len(again) <= 1 else 1)
PY
  ;;
esac
echo "network-e2e ($mode): passed"
