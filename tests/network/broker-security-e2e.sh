#!/usr/bin/env bash
# The broker configuration of docs/mosquitto/ as it runs (TLS, password file,
# ACL, no anonymous client), and how the watcher and a station report a wrong
# password or a wrong certificate authority.
#   broker-security-e2e.sh ORVAKE ORVAKE_NETWORK SOURCE_DIR
set -euo pipefail
orvake="$1"
network="$2"
source_dir="$3"
# shellcheck source=broker-test-run.sh
source "$source_dir/tests/network/broker-test-run.sh"
fail() {
  echo "broker-security-e2e: $*" >&2
  for f in "$dir"/out-* "$broker/broker.log"; do
    [ -f "$f" ] && { echo "--- $f:" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

mkdir -p "$broker"
"$source_dir/tests/support/mqtt-broker.sh" setup "$broker" "$source_dir"
"$source_dir/tests/support/mqtt-broker.sh" start "$broker"
port=$(cat "$broker/port")
url="mqtts://127.0.0.1:$port"
tls=(-h 127.0.0.1 -p "$port" --cafile "$broker/ca.crt")
echo_of() {
  printf '{"station":"%s","id":"%s-20261216T120005Z","start_utc":"2026-12-16T12:00:05Z","duration_s":1,"peak_db":-40.0,"peak_hz":1000,"clock":{"synchronised":true,"max_error_ms":1.0}}' "$1" "$1"
}

# 1. The ACL: what the watcher's user sees of what each station may publish.
mosquitto_sub "${tls[@]}" -u watcher -P pw-watcher -q 1 -v -t 'orvake/v1/#' >"$dir/seen" 2>"$dir/out-spy" &
pids+=($!)
mosquitto_sub "${tls[@]}" -u B -P pw-B -q 1 -v -t 'orvake/v1/#' >"$dir/seen-by-B" 2>"$dir/out-spy-B" &
pids+=($!)
# Time for both subscriptions to be in place (nothing tells when they are).
sleep 2
mosquitto_pub "${tls[@]}" -u A -P pw-A -q 1 -t orvake/v1/B/echo -m "$(echo_of B)" || true
mosquitto_pub "${tls[@]}" -u A -P pw-A -q 1 -t orvake/v1/coincidence -m '{"forged":1}' || true
mosquitto_pub "${tls[@]}" -u A -P pw-A -q 1 -t orvake/v1/A/echo -m "$(echo_of A)"
mosquitto_pub "${tls[@]}" -u watcher -P pw-watcher -q 1 -t orvake/v1/coincidence -m '{"real":1}'
if mosquitto_pub "${tls[@]}" -q 1 -t orvake/v1/A/echo -m x 2>/dev/null; then
  fail "an anonymous client was let in"
fi
if mosquitto_pub -h 127.0.0.1 -p "$port" -u A -P pw-A -q 1 -t orvake/v1/A/echo -m x 2>/dev/null; then
  fail "a client without TLS was let in"
fi
# What was let through arrives within seconds; the bar is far above that.
for _ in $(seq 1 300); do
  grep -q '^orvake/v1/A/echo ' "$dir/seen" && grep -q '"real"' "$dir/seen-by-B" && break
  sleep 0.1
done
sleep 1  # anything forged would have come by now too
grep -q '^orvake/v1/A/echo ' "$dir/seen" || fail "station A could not publish under its own topic"
if grep -q '^orvake/v1/B/echo' "$dir/seen"; then fail "station A published under B's topic"; fi
if grep -q 'forged' "$dir/seen"; then fail "station A published a coincidence"; fi
grep -q '"real"' "$dir/seen-by-B" || fail "station B does not hear the coincidences"
if grep -q 'orvake/v1/A/echo' "$dir/seen-by-B"; then fail "station B reads station A's echoes"; fi

# 2. The watcher: a wrong password and a wrong CA, each a clear line, the
# password in neither.
printf 'secret-wrong-1234\n' >"$dir/wrong"; chmod 600 "$dir/wrong"
run_watch() {
  local out="$1"; shift
  timeout -s TERM 15 "$network" watch --broker "$url" --user watcher --out "$dir/w" "$@" \
    >"$dir/$out" 2>&1 || true
}
# A refused login is tried a few times (about ten seconds), then the watcher
# ends with status 1; the bar only catches a watcher that never gives up.
status=0
timeout -s KILL 120 "$network" watch --broker "$url" --user watcher --out "$dir/w" \
  --password-file "$dir/wrong" --ca-file "$broker/ca.crt" >"$dir/out-watch-password" 2>&1 || status=$?
grep -q "refused the login of 'watcher': a wrong password" "$dir/out-watch-password" ||
  fail "no clear line for a wrong password"
[ "$status" -eq 1 ] || fail "a refused watcher ended with status $status, not 1"
grep -q "refused the login of 'watcher' 5 times in a row: giving up" "$dir/out-watch-password" ||
  fail "no line saying why the refused watcher stopped"
run_watch out-watch-ca --password-file "$broker/pass-watcher" --ca-file "$broker/other-ca.crt"
grep -q "certificate verify failed" "$dir/out-watch-ca" || fail "no clear line for a wrong CA"
[ "$(grep -c 'no connection to the broker' "$dir/out-watch-ca")" -eq 1 ] ||
  fail "a refused connection is more than one line"
# A broker without TLS: one line saying the password goes in the clear, and
# the password itself in no line. The warning comes before any connection.
timeout -s TERM 10 "$network" watch --broker "mqtt://127.0.0.1:1" --user watcher --out "$dir/w" \
  --password-file "$dir/wrong" >"$dir/out-watch-clear" 2>&1 || true
[ "$(grep -c "the connection to mqtt://127.0.0.1:1 is not encrypted: the password of 'watcher' crosses the network in the clear" "$dir/out-watch-clear")" -eq 1 ] ||
  fail "no single line about a password sent without TLS"
chmod 644 "$dir/wrong"
if "$network" watch --broker "$url" --user watcher --password-file "$dir/wrong" >"$dir/out-watch-mode" 2>&1; then
  fail "a password file others may read was taken"
fi
grep -q "has mode 0644" "$dir/out-watch-mode" || fail "no line for the password file's mode"
chmod 600 "$dir/wrong"

# 3. A station with a wrong password: one clear line, recording goes on.
mkdir -p "$dir/S"
printf '15\r\n1000\r\n800\r\n' >"$dir/S/Create.txt"
printf 'S\r\nTest\r\n' >"$dir/S/Header.txt"
cp "$dir/wrong" "$dir/S/pw"
cat >"$dir/S/Observer.ini" <<INI
observer=TestS
latitude=50
longitude=4
[network]
broker=$url
user=A
password_file=pw
ca_file=$broker/ca.crt
INI
(cd "$dir/S" && timeout -s TERM 15 "$orvake" --headless --input "pipe:python3 $source_dir/tests/network/tones.py") \
  >"$dir/out-station" 2>&1 || true
grep -q "orvake: network: no connection to the broker $url (the broker refused the login of 'A': a wrong password" \
  "$dir/out-station" || fail "no clear line from the station for a wrong password"
[ -f "$dir/S/hourly-$(date -u +%Y-%m).csv" ] || fail "the station did not record"

if grep -rq -e "secret-wrong" -e "pw-watcher" -e "pw-A" "$dir"/out-*; then fail "a password in the output"; fi
echo "broker-security-e2e: passed"
