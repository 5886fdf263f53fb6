#!/usr/bin/env bash
# The station's receiver against a drifting dongle, on a simulated sky with
# known answers: the same 6-hour sky as I/Q (cu8) with a tuning error of
# +150 Hz and a drift of 60 Hz an hour, and with neither, each piped
# through orvake-replay --input-format cu8:RATE (tracking on sample time as
# the live station does), and the error sky once more at a fixed shift of 0
# (no tracking, as an outside demodulator would give it). Prints the recall
# of meteors of at least 13 dB that start after the first hour.
#
#   bench/receiver/iq-drift-recall.sh BUILD_DIR [HOURS] [RATE]
set -euo pipefail
build=${1:?build folder}
hours=${2:-6}
rate=${3:-48000}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export TZ=UTC QT_QPA_PLATFORM=offscreen
start="2026-12-14 00:00:00"
sim="$build/tools/simulate/orvake-simulate"
replay="$build/tools/replay/orvake-replay"

run() {  # NAME SIMULATE-OPTIONS... -- REPLAY-OPTIONS...
  local name=$1; shift
  local sim_args=() replay_args=()
  while [ "$1" != -- ]; do sim_args+=("$1"); shift; done; shift
  replay_args=("$@")
  mkdir -p "$work/$name"
  printf '15\r\n1000\r\n800\r\n' > "$work/$name/Create.txt"
  printf 'SIM\r\nSimulated\r\nIQ\r\n-\r\n-\r\n-\r\n' > "$work/$name/Header.txt"
  "$sim" --hours "$hours" --start "$start" --iq "cu8:$rate" "${sim_args[@]}" \
      /dev/stdout "$work/$name/truth.csv" |
    "$replay" --dir "$work/$name" --start "$start" --input-format "cu8:$rate" \
      "${replay_args[@]}" --echo-log "$work/$name/echoes.csv" - \
      > /dev/null 2> "$work/$name/stderr"
  grep -c "I/Q shift now" "$work/$name/stderr" | sed "s/^/$name: shift lines: /" || true
}

run clean -- 
run drift --tuning-error 150 --drift 60 --
run fixed --tuning-error 150 --drift 60 -- --iq-shift 0

python3 - "$work" <<'PY'
import csv, sys, datetime as dt
work = sys.argv[1]
def t(s): return dt.datetime.fromisoformat(s)
def recall(name):
    truth = list(csv.DictReader(open(f"{work}/{name}/truth.csv")))
    echoes = sorted(t(r["start_utc"]) for r in csv.DictReader(open(f"{work}/{name}/echoes.csv")))
    first = t(truth[0]["start_utc"]).replace(minute=0, second=0, microsecond=0) + dt.timedelta(hours=1) if truth else None
    wanted = [r for r in truth if r["class"] in ("underdense", "overdense")
              and float(r["peak_db"]) >= 13 and t(r["start_utc"]) >= first]
    found = 0
    for r in wanted:
        a, b = t(r["start_utc"]) - dt.timedelta(seconds=2), t(r["end_utc"]) + dt.timedelta(seconds=2)
        found += any(a <= e <= b for e in echoes)
    return found, len(wanted)
for name in ("clean", "drift", "fixed"):
    f, n = recall(name)
    print(f"{name}: recall {f}/{n} = {100.0 * f / max(n, 1):.1f} % of meteors >= 13 dB after the first hour")
PY
