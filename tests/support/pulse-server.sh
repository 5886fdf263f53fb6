#!/usr/bin/env bash
# A private PulseAudio server with no sound card, for tests that record real
# sound.
#
#   pulse-server.sh start [DIR]   start it; prints the lines to eval:
#                                   eval "$(tests/support/pulse-server.sh start)"
#   pulse-server.sh stop [DIR]    stop it and remove its runtime folder
#   pulse-server.sh kill [DIR]    kill the server at once (SIGKILL), as a crash
#                                 would; the folder stays for a restart
#   pulse-server.sh restart [DIR] start a new server on the same folder and
#                                 socket (killing a running one first)
#   pulse-server.sh pause [DIR]   SIGSTOP the server: it hangs, its socket stays
#   pulse-server.sh resume [DIR]  SIGCONT it
#
# With ORVAKE_PULSE_OWNER=PID, start also stops the server once the process
# PID ends, so that a test killed from outside leaves nothing running.
#
# The runtime folder is DIR, else $ORVAKE_PULSE_DIR, else $XDG_RUNTIME_DIR,
# else a new folder under /tmp. It holds the server's socket, its pid, the
# log (pulse.log) and everything the server writes; nothing outside it is
# touched. stop removes the folder when start made it, and otherwise only
# what start put into it; a folder that start never used is left alone.
#
# The server has one sink, orvake_sink (a null sink), and one capture
# source, orvake_in, which hears whatever is played into orvake_sink; it is
# the default source. Play into it with
#   pacat -p --device=orvake_sink --raw --format=u8 --rate=8192 --channels=1 FILE
# A silent low-latency stream keeps playing into the sink, so that the
# source delivers steadily instead of in bursts. The server also takes pacmd
# (its cli socket in the same folder), e.g. to kill a client's stream.
set -euo pipefail

readonly kMarker=.orvake-pulse-server
readonly kSink=orvake_sink
readonly kSource=orvake_in

die() {
  echo "pulse-server.sh: $*" >&2
  exit 1
}

runtime_dir() {
  local dir="${1:-${ORVAKE_PULSE_DIR:-${XDG_RUNTIME_DIR:-}}}"
  printf '%s' "$dir"
}

# Runs a client tool against the server in $dir, never against another one.
client() {
  env -u PULSE_COOKIE HOME="$dir/home" XDG_RUNTIME_DIR="$dir" \
    PULSE_SERVER="unix:$dir/pulse/native" "$@"
}

server_alive() {
  local pidfile="$dir/pulse/pid" pid
  [[ -f "$pidfile" ]] || return 1
  pid=$(<"$pidfile")
  [[ "$pid" =~ ^[0-9]+$ ]] && running "$pid"
}

# True while the process runs. An exited process whose parent has not yet
# collected it (a zombie: the daemon and the keep-alive stream belong to
# init) no longer runs.
running() {
  local pid="$1" stat
  kill -0 "$pid" 2>/dev/null || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat="${stat##*) }"
  [[ "${stat:0:1}" != Z ]]
}

# Sends TERM to a pid, waits up to ~3 s, then KILL.
end_process() {
  local pid="$1" i
  running "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 30; i++)); do
    running "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 20; i++)); do
    running "$pid" || return 0
    sleep 0.1
  done
}

do_stop() {
  dir="$(runtime_dir "${1:-}")"
  [[ -n "$dir" ]] || die "stop: no runtime folder given (DIR, ORVAKE_PULSE_DIR or XDG_RUNTIME_DIR)"
  [[ -d "$dir" ]] || return 0
  if [[ ! -f "$dir/$kMarker" ]]; then
    die "stop: $dir was not made by pulse-server.sh start; left alone"
  fi
  local pid
  if [[ -f "$dir/pacat.pid" ]]; then
    pid=$(<"$dir/pacat.pid")
    [[ "$pid" =~ ^[0-9]+$ ]] && end_process "$pid"
  fi
  if [[ -f "$dir/pulse/pid" ]]; then
    pid=$(<"$dir/pulse/pid")
    [[ "$pid" =~ ^[0-9]+$ ]] && end_process "$pid"
  fi
  if [[ "$(<"$dir/$kMarker")" == shared ]]; then
    rm -rf -- "$dir/pulse" "$dir/home" "$dir/pacat.pid" "$dir/pacat.log" \
      "$dir/pulse.log" "$dir/pulse.out" "$dir/$kMarker"
  else
    rm -rf -- "$dir"
  fi
}

do_start() {
  command -v pulseaudio >/dev/null || die "start: pulseaudio is not installed"
  command -v pactl >/dev/null && command -v pacat >/dev/null ||
    die "start: pulseaudio-utils (pactl, pacat) is not installed"

  dir="$(runtime_dir "${1:-}")"
  # A folder made here is removed whole by stop; in a folder that was there
  # before, stop removes only what start put in it.
  local made=own
  if [[ -z "$dir" ]]; then
    dir="$(mktemp -d /tmp/orvake-pulse.XXXXXX)"
  else
    [[ -d "$dir" ]] && made=shared
    mkdir -p -- "$dir"
    dir="$(cd -- "$dir" && pwd)"
  fi
  if server_alive; then
    die "start: a server already runs in $dir (pid $(<"$dir/pulse/pid"))"
  fi
  # A sockaddr_un path holds at most 107 bytes.
  ((${#dir} + 13 <= 107)) || die "start: runtime folder path too long for a socket: $dir"
  [[ "$made" == shared ]] || chmod 700 "$dir"
  if [[ ! -f "$dir/$kMarker" ]]; then
    echo "$made" >"$dir/$kMarker"
  fi
  mkdir -p "$dir/home"

  # If anything below fails, leave nothing running.
  trap 'do_stop "$dir" >/dev/null 2>&1 || true' ERR

  # Root in user mode: pulseaudio warns but runs. Everything it keeps goes
  # into the runtime folder (HOME, state, config), none into root's home.
  client pulseaudio -n --daemonize=yes --use-pid-file=yes --system=false \
    --exit-idle-time=-1 --realtime=no --high-priority=no \
    --disable-shm=yes --log-target="file:$dir/pulse.log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
    -L "module-cli-protocol-unix socket=$dir/pulse/cli" \
    -L "module-null-sink sink_name=$kSink sink_properties=device.description=orvake_sink" \
    -L "module-remap-source master=$kSink.monitor source_name=$kSource source_properties=device.description=orvake_in" \
    >"$dir/pulse.out" 2>&1 || {
      cat "$dir/pulse.out" "$dir/pulse.log" >&2 2>/dev/null || true
      false
    }

  local i ok=0
  for ((i = 0; i < 100; i++)); do
    if client pactl info >/dev/null 2>&1; then
      ok=1
      break
    fi
    sleep 0.1
  done
  if ((ok == 0)); then
    cat "$dir/pulse.log" >&2 2>/dev/null || true
    die "start: the server in $dir does not answer"
  fi
  client pactl set-default-source "$kSource"
  client pactl set-default-sink "$kSink"

  # The silent keep-alive stream; its own session, no tie to our stdout, so
  # that a caller reading our output is not held open by it.
  # The stream writes its own pid, so that the pid kept is pacat's own
  # whatever setsid and the subshell do.
  (
    exec env -u PULSE_COOKIE HOME="$dir/home" XDG_RUNTIME_DIR="$dir" \
      PULSE_SERVER="unix:$dir/pulse/native" \
      setsid sh -c 'echo $$ >"$1.new" && mv "$1.new" "$1" && shift && exec "$@"' \
      sh "$dir/pacat.pid" pacat -p --device="$kSink" --latency-msec=20 --raw \
      --format=s16le --rate=44100 --channels=2 /dev/zero
  ) </dev/null >"$dir/pacat.log" 2>&1 &

  for ((i = 0; i < 50; i++)); do
    if [[ -f "$dir/pacat.pid" ]] && client pactl list short sink-inputs 2>/dev/null | grep -q .; then
      break
    fi
    sleep 0.1
  done
  # The null sink begins with about two seconds of latency, which drains in
  # real time once the low-latency stream plays; until then the source
  # delivers late and in bursts. Wait for it to settle.
  local latency=""
  for ((i = 0; i < 100; i++)); do
    latency=$(client env LC_ALL=C pactl list sinks 2>/dev/null |
      sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1) || true
    if [[ -n "$latency" ]] && ((latency < 50000)); then
      break
    fi
    sleep 0.1
  done
  if [[ -z "$latency" ]] || ((latency >= 50000)); then
    echo "pulse-server.sh: warning: sink latency still ${latency:-unknown} usec" >&2
  fi
  # ORVAKE_PULSE_OWNER=PID: the server is stopped once that process ends,
  # however it ends (a test killed by a time limit runs no clean-up of its
  # own). The guard has its own session and no tie to our output.
  if [[ "${ORVAKE_PULSE_OWNER:-}" =~ ^[0-9]+$ ]]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; exec bash "$2" stop "$3"' \
      guard "$ORVAKE_PULSE_OWNER" "${BASH_SOURCE[0]}" "$dir" </dev/null >/dev/null 2>&1 &
  fi
  trap - ERR

  printf 'export XDG_RUNTIME_DIR=%q\n' "$dir"
  printf 'export PULSE_SERVER=%q\n' "unix:$dir/pulse/native"
  printf 'export ORVAKE_PULSE_DIR=%q\n' "$dir"
}

# Sets dir to the server folder that start made; dies if there is none.
use_folder() {
  dir="$(runtime_dir "${1:-}")"
  [[ -n "$dir" && -f "$dir/$kMarker" ]] || die "no server folder made by start: ${dir:-(none)}"
}

# The pid of the running server in $dir, or nothing.
server_pid() {
  if server_alive; then
    printf '%s' "$(<"$dir/pulse/pid")"
  fi
}

do_kill() {
  local pid i
  use_folder "${1:-}"
  pid="$(server_pid)"
  [[ -n "$pid" ]] || return 0
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    running "$pid" || break
    sleep 0.1
  done
  # A killed daemon nobody reaps stays a zombie, which a new server would
  # take for a running one: its pid file goes.
  rm -f -- "$dir/pulse/pid"
  if [[ -f "$dir/pacat.pid" ]]; then
    pid=$(<"$dir/pacat.pid")
    [[ "$pid" =~ ^[0-9]+$ ]] && end_process "$pid"
  fi
}

do_signal() {
  local signal="$1" pid
  use_folder "${2:-}"
  pid="$(server_pid)"
  [[ -n "$pid" ]] || die "no server runs in $dir"
  kill "-$signal" "$pid"
}

case "${1:-}" in
  start) shift; do_start "${1:-}" ;;
  stop) shift; do_stop "${1:-}" ;;
  kill) shift; do_kill "${1:-}" ;;
  restart) shift; do_kill "${1:-}"; do_start "${1:-}" ;;
  pause) shift; do_signal STOP "${1:-}" ;;
  resume) shift; do_signal CONT "${1:-}" ;;
  *)
    echo "usage: $0 start|stop|kill|restart|pause|resume [DIR]" >&2
    exit 2
    ;;
esac
