#!/bin/sh
# Builds and runs the onset benchmark: a simulated night replayed, every
# logged echo clipped, pictured and its onset matched with the truth.
# Usage: bench/clips/onset-figures.sh [HOURS]   (default 6)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORVAKE_BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAKE_BUILD_TESTS=OFF \
  -DORVAKE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target bench_onset
ORVAKE_BENCH_SKY_HOURS=${1:-6} "$build/bench/clips/bench_onset"
