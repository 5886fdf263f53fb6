#!/usr/bin/env bash
# Instructions per certified block (the live road's fast transform and its
# certification) and per exact block, counted by callgrind: machine-
# independent, so comparable across builds and hosts.
#   bench/analysis/block-instructions.sh BUILD_DIR
# BUILD_DIR is a build with ORVAKE_BUILD_BENCH=ON (bench_block_cost).
set -euo pipefail
build=$1
tool=$build/bench/analysis/bench_block_cost
few=20 many=120
count() {  # road, blocks -> instructions
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$tool" "$1" "$2" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}
for road in certified exact; do
  a=$(count "$road" $few)
  b=$(count "$road" $many)
  echo "$road: $(( (b - a) / (many - few) )) instructions per block"
done
