#!/usr/bin/env bash
# One hour through orvake-replay (fast and --exact, one analysis thread per
# core this process may run on: run it under taskset to use fewer, or set
# THREADS=N for --threads N) and through the numpy peer, alternating in one run on the same file, so
# that the shared machine's load falls on all of them alike. Prints each
# time and the medians' ratios.
#   bench/replay/side-by-side.sh BUILD_DIR HOUR.wav [ROUNDS]
set -euo pipefail
build=$1 wav=$2 rounds=${3:-5}
peers=$(cd "$(dirname "$0")/../.." && pwd)/../shared/peers
[ -d "$peers" ] || peers=/work/shared/peers
tool=$build/tools/replay/orvake-replay
threads=()
[ -n "${THREADS:-}" ] && threads=(--threads "$THREADS")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '15\r\n1000\r\n800\r\n' >"$work/Create.txt"
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fast=() exact=() peer=()
for ((i = 0; i < rounds; i++)); do
  rm -f "$work"/*.png
  peer+=("$(seconds /usr/bin/python3 "$peers/peer_numpy.py" vec "$wav" "$work/p")")
  fast+=("$(seconds "$tool" "${threads[@]}" --dir "$work" --start "2026-01-15 21:00:00" "$wav")")
  exact+=("$(seconds "$tool" "${threads[@]}" --exact --dir "$work" --start "2026-01-15 21:00:00" "$wav")")
  echo "round $i: peer ${peer[-1]} s  fast ${fast[-1]} s  exact ${exact[-1]} s"
done
p=$(printf '%s\n' "${peer[@]}" | median)
f=$(printf '%s\n' "${fast[@]}" | median)
e=$(printf '%s\n' "${exact[@]}" | median)
"$tool" --dir "$work" --start "2026-01-15 21:00:00" "$wav" 2>&1 >/dev/null | grep 'exact transform' || true
echo "median: peer $p s, fast $f s, exact $e s"
echo "fast/peer $(echo "scale=3; $f / $p" | bc)  exact/peer $(echo "scale=3; $e / $p" | bc)  fast real-time factor $(echo "scale=0; 3600 / $f" | bc)"
