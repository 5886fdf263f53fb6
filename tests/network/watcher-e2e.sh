#!/usr/bin/env bash
# The watcher against a real mosquitto (docs/mosquitto/'s configuration, a
# test CA), fed by mosquitto_pub as the stations A and B:
#   - late echoes that change what earlier ones were grouped with (B@t+2 and
#     A@t+3, then A@t+1; 1,200 echoes taking turns, then one before them
#     all): the CSV holds one line per final coincidence, the same as
#     orvake-network match gives on the same echoes' logs, and station A hears
#     of no coincidence that does not last;
#   - a message key with control characters cannot colour the terminal or
#     forge a line;
#   - a second watcher with the same user is told that it takes the session.
#   watcher-e2e.sh ORVAKE_NETWORK SOURCE_DIR
set -euo pipefail
network="$1"
source_dir="$2"
# shellcheck source=broker-test-run.sh
source "$source_dir/tests/network/broker-test-run.sh"

fail() {
  echo "watcher-e2e: $*" >&2
  for f in "$dir"/out-* "$broker/broker.log" "$dir"/watch/coincidences-*.csv; do
    [ -f "$f" ] && { echo "--- $f:" >&2; tail -n 20 "$f" | cat -v >&2; }
  done
  exit 1
}

mkdir -p "$broker"
"$source_dir/tests/support/mqtt-broker.sh" setup "$broker" "$source_dir"
"$source_dir/tests/support/mqtt-broker.sh" start "$broker"
port=$(cat "$broker/port")
url="mqtts://127.0.0.1:$port"

# Publishes standard input's lines as station $1's echo messages, in order.
publish() {
  mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u "$1" -P "pw-$1" \
    -q 1 -t "orvake/v1/$1/echo" -l
}
# Waits until the watcher has said "message dropped" $1 times in all.
dropped_lines() { grep -c "message dropped" "$dir/out-watch" || true; }
wait_dropped() {
  for _ in $(seq 1 200); do
    [ "$(dropped_lines)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the watcher did not get the messages (dropped lines: $(dropped_lines), not $1)"
}

# Station A's view of the coincidences, as its publisher hears them.
mosquitto_sub -h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt" -u A -P pw-A \
  -q 1 -t orvake/v1/coincidence >"$dir/told-A" 2>"$dir/out-spy" &
pids+=($!)
"$network" watch --broker "$url" --user watcher --password-file "$broker/pass-watcher" \
  --ca-file "$broker/ca.crt" --out "$dir/watch" >"$dir/out-watch" 2>&1 &
watch_pid=$!
pids+=($watch_pid)

# A key that would turn the terminal red and start a line of the program's
# own, sent until the watcher's subscription is up and it is dropped.
forged='{"\u001b[31mx\r\norvake-network: stopped: forged":1}'
for _ in $(seq 1 6); do
  printf '%s\n' "$forged" | publish A
  sleep 0.5
  [ "$(dropped_lines)" -ge 1 ] && break
done
wait_dropped 1
drops=$(dropped_lines)

# The echoes as messages and as the stations' logs: within the horizon of
# the watcher's clock, so none is refused as late and none goes out before
# the watcher stops.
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
    # B@t+2, A@t+3, then A@t+1: A@t+1 takes B@t+2 from A@t+3.
    "1-B": [("B", now - 100 + 2)],
    "2-A": [("A", now - 100 + 3), ("A", now - 100 + 1)],
    # 1,200 taking turns, A first, then B's with one before them all last.
    "3-A": [("A", now - 3000 + i) for i in range(0, 1200, 2)],
    "4-B": [("B", now - 3000 + i) for i in range(1, 1200, 2)] + [("B", now - 3000 - 1)],
}
logs = {"A": [], "B": []}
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
# Each batch is in before the next is sent: a message the watcher drops
# follows it from the same station.
for batch in 1-B 2-A 3-A 4-B; do
  station=${batch#*-}
  { cat "$dir/batch-$batch"; echo "not an echo"; } | publish "$station"
  drops=$((drops + 1))
  wait_dropped "$drops"
done

kill -TERM "$watch_pid"; wait "$watch_pid" || fail "the watcher did not stop cleanly"

# No control character from the network reached the terminal, and no line
# was forged; the key is shown escaped.
if grep -q $'\e\|\r' "$dir/out-watch"; then fail "a control character was printed"; fi
if grep -q "^orvake-network: stopped: forged" "$dir/out-watch"; then fail "a forged line"; fi
grep -qF 'unknown field "\x1b[31mx\x0d\x0aorvake-network: stopped: forged"' "$dir/out-watch" ||
  fail "the key is not shown escaped"

# One line per final coincidence: the same as match on the logs, 1 + 600.
"$network" match A="$dir/echoes-A.csv" B="$dir/echoes-B.csv" >"$dir/match.csv" ||
  fail "match failed"
tail -n +2 "$dir/match.csv" | sort >"$dir/match.sorted"
cat "$dir"/watch/coincidences-*.csv | grep -v '^start_utc,' | sort >"$dir/watch.sorted"
[ "$(wc -l <"$dir/match.sorted")" -eq 601 ] || fail "match found $(wc -l <"$dir/match.sorted") coincidences, not 601"
diff "$dir/match.sorted" "$dir/watch.sorted" >&2 || fail "the watcher's lines are not match's"
grep -q "stopped: 601 coincidence lines" "$dir/out-watch" || fail "the totals do not say 601 lines"

# Station A heard each final coincidence once and no other.
sleep 1
python3 - "$dir" <<'PY' || fail "station A was told of coincidences that did not last"
import json, os, sys
d = sys.argv[1]
told = [tuple(m["id"] for m in json.loads(l)["members"]) for l in open(os.path.join(d, "told-A")) if l.strip()]
final = [tuple(sorted(l.rstrip("\n").split(",")[5].split(" "))) for l in open(os.path.join(d, "match.sorted"))]
told = [tuple(sorted(t)) for t in told]
if sorted(told) != sorted(final):
    print("told", len(told), "final", len(final), "not final:", sorted(set(told) - set(final))[:5], file=sys.stderr)
    sys.exit(1)
PY

# Two watchers with one user: the broker gives the session to the newer
# login each time, and the watchers say so.
for n in 1 2; do
  "$network" watch --broker "$url" --user watcher --password-file "$broker/pass-watcher" \
    --ca-file "$broker/ca.crt" --out "$dir/watch-$n" >"$dir/out-twin-$n" 2>&1 &
  pids+=($!)
  sleep 1
done
said=""
for _ in $(seq 1 300); do
  if grep -q "another client with the same id 'orvake-network-watch-watcher' took the session" \
    "$dir"/out-twin-*; then
    said=yes
    break
  fi
  sleep 0.1
done
[ -n "$said" ] || fail "no watcher said that another one took its session"
grep -h "took the session" "$dir"/out-twin-* | head -n 1
echo "watcher-e2e: passed"
