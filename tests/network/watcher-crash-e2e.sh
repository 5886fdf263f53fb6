#!/usr/bin/env bash
# The watcher killed (kill -9) while it holds a coincidence, against a real
# mosquitto (docs/mosquitto/'s configuration, a test CA), fed by mosquitto_pub
# as the stations A, B and C:
#   - before the crash: a pair A+B that is final and written, and a pair A+B
#     still open; while the watcher is away C hears the open pair's meteor;
#   - started again, the watcher takes back what it held: its CSV is what
#     orvake-network match gives on the stations' logs (the written pair
#     once, the open pair with C), not a lost pair or a false "B C";
#   - the stations' retained status gives their positions: D, 2,000 km from
#     the others, heard the open pair's second too and is in no group, before
#     the crash or after it;
#   - the first login says the broker kept no session for it; the second,
#     whose session the broker kept, does not.
#   watcher-crash-e2e.sh ORVAKE_NETWORK SOURCE_DIR
set -euo pipefail
network="$1"
source_dir="$2"
# shellcheck source=broker-test-run.sh
source "$source_dir/tests/network/broker-test-run.sh"

fail() {
  echo "watcher-crash-e2e: $*" >&2
  for f in "$dir"/out-* "$broker/broker.log" "$dir"/watch/coincidences-*.csv "$dir"/watch/watcher-journal.txt; do
    [ -f "$f" ] && { echo "--- $f:" >&2; tail -n 20 "$f" | cat -v >&2; }
  done
  exit 1
}

mkdir -p "$broker"
"$source_dir/tests/support/mqtt-broker.sh" setup "$broker" "$source_dir"
"$source_dir/tests/support/mqtt-broker.sh" start "$broker"
port=$(cat "$broker/port")
url="mqtts://127.0.0.1:$port"

publish() {
  mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u "$1" -P "pw-$1" \
    -q 1 -t "orvake/v1/$1/echo" -l
}
watch() {
  "$network" watch --broker "$url" --user watcher --password-file "$broker/pass-watcher" \
    --ca-file "$broker/ca.crt" --horizon 1 --out "$dir/watch" >"$dir/out-$1" 2>&1 &
  watch_pid=$!
  pids+=($watch_pid)
}
dropped_lines() { grep -c "message dropped" "$dir/out-$1" || true; }
# Sends "not an echo" as station $2 until watcher $1 has dropped $3 messages:
# everything sent before it from that station is in.
sync_watcher() {
  for _ in $(seq 1 40); do
    echo "not an echo" | publish "$2"
    for _ in $(seq 1 10); do
      [ "$(dropped_lines "$1")" -ge "$3" ] && return 0
      sleep 0.1
    done
  done
  fail "watcher $1 did not get the messages"
}

# Echoes ahead of the watcher's clock (within its horizon) stay open while
# it runs; the first pair is old enough to be final once they came.
now=$(date +%s)
python3 - "$dir" "$now" <<'PY'
import os, sys, time
d, now = sys.argv[1], int(sys.argv[2])
def iso(t): return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
def log(t): return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))
def msg(s, t):
    return ('{"station":"%s","id":"%s-%s","start_utc":"%s","duration_s":1,"peak_db":-40.0,'
            '"peak_hz":1000,"clock":{"synchronised":true,"max_error_ms":12.5}}'
            % (s, s, iso(t).replace("-", "").replace(":", ""), iso(t)))
batches = {
    "old-A": [("A", now - 50)],
    "old-B": [("B", now - 49)],
    "open-A": [("A", now + 20)],
    "open-B": [("B", now + 21)],
    "open-D": [("D", now + 21)],
    "away-C": [("C", now + 22)],
}
logs = {"A": [], "B": [], "C": [], "D": []}
for name, echoes in batches.items():
    with open(os.path.join(d, "batch-" + name), "w") as f:
        for s, t in echoes:
            f.write(msg(s, t) + "\n")
            logs[s].append(t)
for s, times in logs.items():
    with open(os.path.join(d, "echoes-%s.csv" % s), "w") as f:
        f.write("start,duration_s,peak_db,peak_hz,start_utc\n")
        for t in sorted(times):
            f.write("%s,1,-40.0,1000,%s\n" % (log(t), log(t)))
PY

# Where the stations are: A, B 300 km north, C 55 km north, D 2,000 km north.
printf 'A,50.0,4.0\nB,52.698,4.0\nC,50.5,4.0\nD,67.987,4.0\n' >"$dir/stations.csv"
while IFS=, read -r id lat lon; do
  mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u "$id" -P "pw-$id" \
    -q 1 -r -t "orvake/v1/$id/status" \
    -m "{\"station\":\"$id\",\"state\":\"online\",\"observer\":\"o$id\",\"latitude\":$lat,\"longitude\":$lon,\"frequency\":\"143.050\",\"version\":\"1\"}"
done <"$dir/stations.csv"

watch first
sync_watcher first A 1
n=1
for batch in old-A old-B open-A open-B open-D; do
  station=${batch#*-}
  publish "$station" <"$dir/batch-$batch"
  n=$((n + 1))
  sync_watcher first "$station" "$n"
done
# The old pair is written; the open one is only in the journal.
for _ in $(seq 1 100); do
  [ "$(cat "$dir"/watch/coincidences-*.csv 2>/dev/null | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ "$(cat "$dir"/watch/coincidences-*.csv | wc -l)" -eq 2 ] || fail "the final pair was not written"
kill -KILL "$watch_pid"
wait "$watch_pid" 2>/dev/null || true

# C's echo waits at the broker in the watcher's kept session.
publish C <"$dir/batch-away-C"
watch second
grep -q . "$dir/out-second" || sleep 0.5
sync_watcher second C 1
kill -TERM "$watch_pid"; wait "$watch_pid" || fail "the watcher did not stop cleanly"

grep -q "took back 3 held echoes" "$dir/out-second" || fail "the second watcher took back nothing"
grep -q "kept no session" "$dir/out-first" || fail "the first login did not say it had no session"
if grep -q "kept no session" "$dir/out-second"; then fail "a kept session was told as lost"; fi

"$network" match --stations "$dir/stations.csv" A="$dir/echoes-A.csv" B="$dir/echoes-B.csv" \
  C="$dir/echoes-C.csv" D="$dir/echoes-D.csv" >"$dir/match.csv" || fail "match failed"
tail -n +2 "$dir/match.csv" | sort >"$dir/match.sorted"
cat "$dir"/watch/coincidences-*.csv | grep -v '^start_utc,' | sort >"$dir/watch.sorted"
[ "$(wc -l <"$dir/match.sorted")" -eq 2 ] || fail "match found $(wc -l <"$dir/match.sorted") coincidences, not 2"
grep -q ",3,A B C," "$dir/match.sorted" || fail "match did not group A, B and C"
diff "$dir/match.sorted" "$dir/watch.sorted" >&2 || fail "the watcher's lines are not match's"
echo "watcher-crash-e2e: passed"
