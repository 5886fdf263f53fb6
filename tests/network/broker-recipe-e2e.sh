#!/usr/bin/env bash
# The network guide's broker recipe on Debian's stock mosquitto.conf: the snippet of
# docs/mosquitto/ in a conf.d/ beside the stock file (no key twice), the
# certificates made by the network guide's own commands, and a client with a
# password that checks the broker against the network guide's authority gets in.
#   broker-recipe-e2e.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
dir=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
fail() {
  echo "broker-recipe-e2e: $*" >&2
  [ -f "$dir/broker.log" ] && sed 's/^/  broker: /' "$dir/broker.log" >&2
  exit 1
}

stock=/etc/mosquitto/mosquitto.conf
[ -f "$stock" ] || fail "no $stock: Debian's mosquitto is not installed"
mkdir -p "$dir/orvake" "$dir/conf.d" "$dir/data"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# The stock file as it stands, with this folder for its pid file, data, log
# and conf.d/.
sed -e "s|^pid_file .*|pid_file $dir/mosquitto.pid|" \
    -e "s|^persistence_location .*|persistence_location $dir/data/|" \
    -e "s|^log_dest .*|log_dest file $dir/broker.log|" \
    -e "s|^include_dir .*|include_dir $dir/conf.d|" "$stock" >"$dir/mosquitto.conf"
grep -q "^include_dir $dir/conf.d\$" "$dir/mosquitto.conf" || fail "the stock file includes no conf.d/"
# As root the broker would give its rights up to the user mosquitto, who may
# not enter this private folder.
if [ "$(id -u)" -eq 0 ]; then echo "user root" >>"$dir/mosquitto.conf"; fi

# The network guide's steps, with this folder for /etc/mosquitto.
cp "$source_dir/docs/mosquitto/acl" "$dir/orvake/"
sed -e "s|/etc/mosquitto/orvake/|$dir/orvake/|g" -e "s|^listener 8883\$|listener $port 127.0.0.1|" \
  "$source_dir/docs/mosquitto/mosquitto.conf" >"$dir/conf.d/orvake.conf"
grep -q "^listener $port " "$dir/conf.d/orvake.conf" || fail "the snippet has no listener 8883"
# The code block that follows the marker line.
block=$(awk '/^<!-- broker-certificates -->$/ { m = 1; next }
             m == 1 && /^```/ { m = 2; next }
             m == 2 && /^```/ { exit }
             m == 2 { print }' "$source_dir/docs/network.md")
[ -n "$block" ] || fail "docs/network.md has no certificate commands"
commands=$(printf '%s\n' "$block" |
  sed -e "s|/etc/mosquitto/orvake|$dir/orvake|g" -e "s|broker\.example\.org|localhost|g")
if [ "$(id -u)" -ne 0 ]; then commands=$(printf '%s\n' "$commands" | grep -v '^chown '); fi
(eval "set -e; $commands") >"$dir/commands.log" 2>&1 || {
  cat "$dir/commands.log" >&2
  fail "the network guide's certificate commands failed"
}
for f in ca.crt server.crt server.key; do [ -s "$dir/orvake/$f" ] || fail "no $f made"; done
mosquitto_passwd -c -b "$dir/orvake/passwd" watcher pw-watcher 2>/dev/null
chmod 600 "$dir/orvake/passwd"

mosquitto -c "$dir/mosquitto.conf" >>"$dir/broker.out" 2>&1 &
pid=$!
listening=0
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || { cat "$dir/broker.out" >&2; fail "mosquitto ended at start"; }
  if python3 -c "import socket; s=socket.socket(); s.settimeout(0.2); s.connect(('127.0.0.1',$port))" 2>/dev/null; then
    listening=1
    break
  fi
  sleep 0.1
done
[ "$listening" -eq 1 ] || fail "mosquitto does not listen"
# A refused configuration ("Error: Duplicate persistence_location value")
# ends the start; no line of the start may be an error. (The probe of the
# port above is a connection without TLS: that one is let be.)
! grep -q 'Error: ' "$dir/broker.log" "$dir/broker.out" || fail "mosquitto reports an error"

pub() {
  mosquitto_pub --cafile "$dir/orvake/ca.crt" -h localhost -p "$port" -u watcher -P "$1" \
    -t orvake/v1/coincidence -m recipe -q 1 2>&1
}
pub pw-watcher >/dev/null || fail "the watcher cannot publish over TLS with the network guide's certificates"
if pub wrong >/dev/null; then fail "a wrong password was let in"; fi
echo "broker-recipe-e2e: the network guide's broker takes the watcher over TLS on Debian's stock configuration"
