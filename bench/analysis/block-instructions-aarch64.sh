#!/usr/bin/env bash
# Instructions per certified and per exact block of the aarch64 build, counted
# under qemu: every translated block's instructions (-d in_asm) times the
# times it ran (-d exec, unchained). Slow (minutes): the counts run through a
# pipe, not a log file.
#   bench/analysis/block-instructions-aarch64.sh BENCH_BLOCK_COST [SYSROOT]
# BENCH_BLOCK_COST is bench_block_cost built for aarch64 (the cross build of
# bench/analysis/BlockCost.cpp); SYSROOT defaults to /usr/aarch64-linux-gnu.
set -euo pipefail
tool=$1 sysroot=${2:-/usr/aarch64-linux-gnu}
count() {  # road, blocks -> instructions
  qemu-aarch64-static -d in_asm,exec,nochain -L "$sysroot" "$tool" "$1" "$2" 2>&1 >/dev/null |
    awk '
/^IN:/ {inblk = 1; first = ""; n = 0; next}
inblk && /^0x[0-9a-f]+:/ {if (first == "") {first = substr($1, 3); sub(/:$/, "", first)} n++; next}
inblk {if (first != "") size[first] = n; inblk = 0}
/^Trace/ {split($4, a, "/"); pc = a[2]; sub(/^0+/, "", pc); total += size[pc]}
END {printf "%d\n", total}'
}
for spec in "certified 2 12" "exact 1 3"; do
  read -r road few many <<<"$spec"
  a=$(count "$road" "$few")
  b=$(count "$road" "$many")
  echo "$road: $(( (b - a) / (many - few) )) instructions per block (aarch64, qemu)"
done
