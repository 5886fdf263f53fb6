#!/usr/bin/env bash
# A real mosquitto on 127.0.0.1 with the configuration of docs/mosquitto/ (TLS,
# password file, ACL, no anonymous client) and a test certificate authority.
#   mqtt-broker.sh setup DIR SOURCE_DIR   make the CA, certificates, users and configuration
#   mqtt-broker.sh start DIR              start it (port in DIR/port, pid in DIR/pid)
#   mqtt-broker.sh stop DIR               stop it
# Users (password = "pw-" + user): A, B, C, watcher. A password file for each
# in DIR/pass-USER (mode 0600). DIR/ca.crt is the CA, DIR/other-ca.crt one
# that signed nothing of the broker's.
set -euo pipefail
cmd="$1"
dir="$2"

case "$cmd" in
setup)
  source_dir="$3"
  mkdir -p "$dir/data"
  cd "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ORVAKE test CA" \
    -keyout ca.key -out ca.crt 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Unrelated CA" \
    -keyout other-ca.key -out other-ca.crt 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr \
    2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out server.crt 2>/dev/null
  : >passwd
  for user in A B C D watcher; do
    mosquitto_passwd -b passwd "$user" "pw-$user" 2>/dev/null
    printf 'pw-%s\n' "$user" >"pass-$user"
    chmod 600 "pass-$user"
  done
  chmod 600 passwd server.key
  cp "$source_dir/docs/mosquitto/acl" acl
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  echo "$port" >port
  # The configuration as shipped, with this folder for /etc/mosquitto/orvake
  # and the private port on the loopback only, after what Debian's stock
  # mosquitto.conf gives before it includes conf.d/: persistence, here in
  # this folder.
  printf 'persistence true\npersistence_location %s/data/\n' "$dir" >mosquitto.conf
  sed -e "s|/etc/mosquitto/orvake/|$dir/|g" \
      -e "s|^listener 8883\$|listener $port 127.0.0.1|" \
      "$source_dir/docs/mosquitto/mosquitto.conf" >>mosquitto.conf
  if [ "$(id -u)" -eq 0 ]; then echo "user root" >>mosquitto.conf; fi
  ;;
start)
  port=$(cat "$dir/port")
  mosquitto -c "$dir/mosquitto.conf" >>"$dir/broker.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 1 100); do
    if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); s.connect(('127.0.0.1',$port))" 2>/dev/null; then
      exit 0
    fi
    sleep 0.1
  done
  echo "mqtt-broker.sh: mosquitto did not start:" >&2
  cat "$dir/broker.log" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/pid"
  fi
  ;;
esac
