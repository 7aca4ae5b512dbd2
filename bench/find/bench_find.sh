#!/usr/bin/env bash
# The find engine beside rg and grep on a 4 GB log (bench/view's generator),
# then the in-process benchmarks (bench_find) on the same file.
# The log goes to a temporary folder ($NIMBREL_BENCH_DIR or /tmp) and is
# removed at the end; NIMBREL_FIND_LOG names an existing one instead.
#   NIMBREL_BUILD=build-dir bench/find/bench_find.sh [--runs N] [--no-grep]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${NIMBREL_BUILD:-$root/build-bench}"
finder="$build/bench/find/find_file"
maker="$build/bench/view/make_log_file"
[[ -x "$finder" && -x "$maker" ]] || { echo "build find_file and make_log_file in $build first" >&2; exit 1; }

log="${NIMBREL_FIND_LOG:-}"
if [[ -z "$log" ]]; then
  work=$(mktemp -d "${NIMBREL_BENCH_DIR:-/tmp}/nimbrel-find-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log="$work/4GB.log"
  "$maker" log "$log" $((4 << 30))
fi
"$root/bench/find/compare_peers.py" --find-file "$finder" --file "$log" "$@"
