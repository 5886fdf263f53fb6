#!/usr/bin/env bash
# The replay against the numpy peer on five hours of sound, in one run: the
# peer's own hour (quiet), three simulated skies (receiver noise at -3, 0 and
# +3 dB) and white noise of spread 40. Each round runs the peer and every
# build's orvake-replay --echo-log --hourly on the same file one after the
# other, so that the shared machine's load falls on all alike. Prints, per
# recording and build, the medians' ratios to the peer (wall and CPU time)
# and the share of blocks that took the exact transform.
#   bench/replay/table.sh WORKDIR BUILD_DIR... [-- ROUNDS]
# The recordings are made once per WORKDIR.
set -euo pipefail
work=$1
shift
builds=() rounds=3
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then rounds=$2; break; fi
  builds+=("$1")
  shift
done
here=$(cd "$(dirname "$0")" && pwd)
peers=$here/../../../shared/peers
[ -d "$peers" ] || peers=/work/shared/peers
mkdir -p "$work/rec" "$work/out"
printf '15\r\n1000\r\n800\r\n' >"$work/out/Create.txt"
start="2026-12-14 00:00:00"

rec=$work/rec
[ -e "$rec/quiet.wav" ] || /usr/bin/python3 "$peers/mkwav.py" "$rec/quiet.wav" >/dev/null
for db in -3 0 3; do
  [ -e "$rec/sky$db.wav" ] ||
    "${builds[0]}/tools/simulate/orvake-simulate" --noise "$db" --start "$start" \
      "$rec/sky$db.wav" "$rec/sky$db.csv" >/dev/null
done
[ -e "$rec/sigma40.wav" ] || /usr/bin/python3 - "$rec/sigma40.wav" <<'PY'
import sys, wave
import numpy as np
x = np.random.default_rng(40).normal(128.0, 40.0, 8192 * 3600)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(1); w.setframerate(8192)
    w.writeframes(np.clip(np.rint(x), 0, 255).astype(np.uint8).tobytes())
PY

times() {  # wall and CPU seconds of a command, its stderr into $work/err
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '| recording (1 h) | build | replay/peer, wall | replay/peer, CPU | blocks through the exact transform |\n'
printf '|---|---|---|---|---|\n'
for name in quiet sky-3 sky0 sky3 sigma40; do
  wav=$rec/$name.wav
  declare -A wall=() cpu=() share=()
  for ((i = 0; i < rounds; i++)); do
    rm -f "$work"/p*.png
    read -r w c < <(times /usr/bin/python3 "$peers/peer_numpy.py" vec "$wav" "$work/p")
    wall[peer]+="$w " cpu[peer]+="$c "
    for b in "${builds[@]}"; do
      rm -f "$work/out"/*.png "$work/out"/*.csv
      read -r w c < <(times "$b/tools/replay/orvake-replay" --dir "$work/out" --start "$start" \
        --echo-log "$work/out/echoes.csv" --hourly "$work/out/hourly.csv" "$wav")
      wall[$b]+="$w " cpu[$b]+="$c "
      share[$b]=$(sed -n 's/.*exact transform: \([0-9]*\) of \([0-9]*\) blocks.*/\1 \2/p' "$work/err" |
        awk '{printf "%.1f %%", 100 * $1 / $2}')
    done
  done
  pw=$(tr ' ' '\n' <<<"${wall[peer]}" | grep . | median)
  pc=$(tr ' ' '\n' <<<"${cpu[peer]}" | grep . | median)
  for b in "${builds[@]}"; do
    bw=$(tr ' ' '\n' <<<"${wall[$b]}" | grep . | median)
    bc=$(tr ' ' '\n' <<<"${cpu[$b]}" | grep . | median)
    printf '| %s | %s | %.2f | %.2f | %s |\n' "$name" "$b" "$(echo "$bw / $pw" | bc -l)" \
      "$(echo "$bc / $pc" | bc -l)" "${share[$b]}"
  done
  unset wall cpu share
done
