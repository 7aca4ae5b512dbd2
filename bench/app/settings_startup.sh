#!/usr/bin/env bash
# Whole-process time of the viewer from its start to its first paint, in the
# headless display, with no stored settings (no registry at all), with an
# empty registry, and with all thirteen settings stored by "Save As
# Default". The script is a single `dump`, which runs once the first paint
# is done. Each case is timed RUNS times and the median reported.
#   NIMBREL_BUILD=<build dir> bench/app/settings_startup.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${NIMBREL_BUILD:-$root/build}"
program="$build/app/nimbrel"
tool="$build/app/nimbrel-reg"
runs="${1:-21}"
[[ -x "$program" && -x "$tool" ]] || { echo "no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/nimbrel-settings-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/run"
doc="$work/doc.txt"
for i in $(seq 1 2000); do
  printf '2024-03-01 12:00:%02d.000 INFO  [worker-%d] request %d served in 12 ms, status 200\n' $((i % 60)) $((i % 16)) "$i"
done > "$doc"

run() {  # registry script
  NIMBREL_DISPLAY=headless NIMBREL_SCRIPT="$2" NIMBREL_REGISTRY="$1" \
    XDG_RUNTIME_DIR="$work/run" FONTCONFIG_FILE="$build/test-fonts/fonts.conf" \
    "$program" "$doc" > "$work/out" 2> "$work/err"
}

echo dump > "$work/dump"
# The populated registry: every setting saved once, as the user does.
printf 'menu Options / Save As Default\n' > "$work/save"
run "$work/populated.sqlite3" "$work/save"
count=$(NIMBREL_REGISTRY="$work/populated.sqlite3" "$tool" export 'HKEY_CURRENT_USER\Software\Harvoln\Nimbrel\Settings' | grep -c '^"')
[[ "$count" == 13 ]] || { echo "the populated registry holds $count values" >&2; exit 1; }
# An empty one: the database exists, the settings key does not.
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"x"=dword:00000001\n' > "$work/other.reg"
NIMBREL_REGISTRY="$work/empty.sqlite3" "$tool" import "$work/other.reg"

median_ms() {  # registry
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    run "$1" "$work/dump"
    end=$(date +%s%N)
    grep -q '"rows"' "$work/out" || { echo "no dump: $(cat "$work/err")" >&2; exit 1; }
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}

cd "$work"
median_ms "$work/none.sqlite3" > /dev/null  # warm the font cache and the page cache
printf '%-40s %12s\n' "settings" "median ms"
printf '%-40s %12s\n' "no registry file" "$(median_ms "$work/none.sqlite3")"
printf '%-40s %12s\n' "registry without the settings key" "$(median_ms "$work/empty.sqlite3")"
printf '%-40s %12s\n' "all thirteen settings stored" "$(median_ms "$work/populated.sqlite3")"
