#!/usr/bin/env bash
# Whole-process time of the viewer from its start to its first paint, in the
# headless display: the script is a single `dump`, which runs once the first
# paint is done; the end of the script then closes the viewer. Each document
# is timed RUNS times and the median reported, for a 4 KB file and for
# sparse files of several GB (log lines at the start, a hole after them), so
# that the figures show whether opening costs the same at any size. Two
# columns: starts with the face cache of the previous start (the usual
# case), and starts with an empty cache folder each (the first start after
# the installed fonts changed: fontconfig parses its configuration and the
# faces are measured).
# Its files go to a new folder of its own in $NIMBREL_BENCH_DIR (else
# $TMPDIR, else /tmp), removed at the end.
#   NIMBREL_BUILD=<build dir> bench/app/first_paint.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${NIMBREL_BUILD:-$root/build}" && pwd)
program="$build/app/nimbrel"
runs="${1:-11}"
[[ -x "$program" ]] || { echo "no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d "${NIMBREL_BENCH_DIR:-${TMPDIR:-/tmp}}/nimbrel-first-paint-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/run"
echo dump > "$work/script"

head="$work/head.txt"
for i in $(seq 1 200); do
  printf '2024-03-01 12:00:%02d.000 INFO  [worker-%d] request %d served in 12 ms, status 200\n' $((i % 60)) $((i % 16)) "$i"
done > "$head"

make_doc() {  # name size
  local doc="$work/$1"
  cp "$head" "$doc"
  truncate -s "$2" "$doc"
  echo "$doc"
}

median_ms() {  # doc cache|nocache
  local times=()
  for i in $(seq 1 "$runs"); do
    local start end cache="$work/cache"
    [[ "$2" == nocache ]] && cache="$work/empty-cache-$i-$RANDOM"
    start=$(date +%s%N)
    NIMBREL_DISPLAY=headless NIMBREL_SCRIPT="$work/script" HOME="$work" NIMBREL_REGISTRY="$work/registry" \
      XDG_RUNTIME_DIR="$work/run" FONTCONFIG_FILE="$build/test-fonts/fonts.conf" XDG_CACHE_HOME="$cache" \
      "$program" "$1" > "$work/out" 2> "$work/err"
    end=$(date +%s%N)
    grep -q '"rows"' "$work/out" || { echo "no dump from $1: $(cat "$work/err")" >&2; exit 1; }
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}

cd "$work"
printf '%-28s %12s %16s\n' "document" "median ms" "no face cache"
for sized in "4K:4096" "4G:4294967296" "64G:68719476736"; do
  name="${sized%%:*}"
  size="${sized#*:}"
  doc=$(make_doc "doc-$name.txt" "$size")
  median_ms "$doc" cache > /dev/null  # warm the font caches and the page cache
  printf '%-28s %12s %16s\n' "$name ($size bytes)" "$(median_ms "$doc" cache)" "$(median_ms "$doc" nocache)"
done
