#!/usr/bin/env bash
# The find engine (find_file, on worker threads: one per core up to 8; the
# table says how many) beside rg and grep on a 4 GB log (bench/view's
# generator), with one match written into its last 1%. The log goes to a
# temporary folder ($NIMBREL_BENCH_DIR or /tmp) and is removed at the end;
# NIMBREL_FIND_LOG names an existing one instead (left as it is: the query
# for the last 1% then finds what that file holds).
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
  # One match in the last 1% of the file, written over a line there.
  printf 'NEEDLE4242' | dd of="$log" bs=1 seek=$(( (4 << 30) * 995 / 1000 )) conv=notrunc status=none
fi
"$root/bench/find/compare_peers.py" --find-file "$finder" --file "$log" "$@"
