#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/), then the whole-process runs.
#   scripts/bench.sh [benchmark filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=ON >/dev/null
cmake --build "$build"
filter="${1:-.}"
for b in "$build"/bench/*/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="$filter"
done
for s in "$root"/bench/*/*.sh; do
  [[ -x "$s" ]] || continue
  echo "== $(basename "$s")"
  NIMBREL_BUILD="$build" "$s"
done
