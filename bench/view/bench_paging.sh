#!/usr/bin/env bash
# Whole-process runs of the viewer in the headless display, against less:
#  1. a 4 GB log of realistic lines: first screen, End, ten Page Ups, Home,
#     each step timed in nimbrel and in less (less -n, then plain less, which
#     counts lines before it can show the end);
#  2. peak memory (VmHWM) of nimbrel paging down through the first 1 GB;
#  3. End on a document of one line and then 1 GB without a line break
#     (word wrap on: the first End measures that whole text line), End
#     again, Page Up and line up inside it;
#  4. the first screen and every kind of step of a document whose first
#     text line is 8 GB (word wrap on), with its pages in memory and not.
# The documents go to a temporary folder ($NIMBREL_BENCH_DIR or /tmp) and are
# removed at the end. NIMBREL_BASE_BUILD names a second build (main, say)
# whose program runs every step right after the first one, in the same run.
#   NIMBREL_BUILD=build-dir [NIMBREL_BASE_BUILD=other-dir] bench/view/bench_paging.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${NIMBREL_BUILD:-$root/build-bench}"
program="$build/app/nimbrel"
maker="$build/bench/view/make_log_file"
[[ -x "$program" && -x "$maker" ]] || { echo "build nimbrel and make_log_file in $build first" >&2; exit 1; }
programs=(--nimbrel "$program")
if [[ -n "${NIMBREL_BASE_BUILD:-}" ]]; then
  programs+=(--nimbrel "$NIMBREL_BASE_BUILD/app/nimbrel")
fi

work=$(mktemp -d "${NIMBREL_BENCH_DIR:-/tmp}/nimbrel-paging-XXXXXX")
trap 'rm -rf "$work"' EXIT

log="$work/4GB.log"
"$maker" log "$log" $((4 << 30))
cat "$log" > /dev/null  # warm page cache for both viewers alike

echo "== walk, nimbrel against less -n"
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$log" --source-dir "$root" --less-options=-n
echo "== walk, nimbrel against less (default options)"
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$log" --source-dir "$root"
echo "== peak memory paging down through 1 GB"
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$log" --source-dir "$root" \
  --page-down-bytes $((1 << 30))
rm -f "$log"

unbroken="$work/unbroken-1GB.txt"
"$maker" unbroken "$unbroken" $((1 << 30))
echo "== End and moves up inside one line, then 1 GB without a line break (word wrap on)"
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$unbroken" --source-dir "$root" --end-only
rm -f "$unbroken"

longfirst="$work/first-line-8GB.txt"
"$maker" longfirst "$longfirst" $((8 << 30))
echo "== every step in a document whose first text line is 8 GB (word wrap on), in memory"
cat "$longfirst" > /dev/null
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$longfirst" --source-dir "$root" --steps
echo "== the same, its pages dropped from the page cache before each program starts"
"$root/bench/view/drive_viewers.py" "${programs[@]}" --file "$longfirst" --source-dir "$root" --steps --cold
