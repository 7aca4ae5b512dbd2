#!/usr/bin/env bash
# The viewer in its real SDL window on a virtual X server (Xvfb, no window
# manager): the time from the start of the process to the first painted
# frame on screen, the resident memory once it is shown, and the libraries
# mapped (a GL or DRI library among them would be a renderer loaded that a
# text viewer does not need). The document is a small log file; the probe
# (sdl_window_probe.cpp) starts the viewer RUNS times and reports medians.
# The display is the X server NIMBREL_BENCH_DISPLAY names (":99", say) when
# set; otherwise a new Xvfb of its own (xvfb-run -a, a free number). Its
# files go to a new folder in $NIMBREL_BENCH_DIR (else $TMPDIR, else /tmp),
# removed at the end.
#   NIMBREL_BUILD=<build dir> bench/app/sdl_window.sh [RUNS] [-v]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${NIMBREL_BUILD:-$root/build}" && pwd)
program="${NIMBREL_PROGRAM:-$build/app/nimbrel}"
probe="$build/bench/app/sdl_window_probe"
runs="${1:-11}"
[[ -x "$program" ]] || { echo "no program at $program (build it first)" >&2; exit 1; }
[[ -x "$probe" ]] || { echo "no probe at $probe (build it first)" >&2; exit 1; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
if [[ -z "${NIMBREL_BENCH_DISPLAY:-}" ]]; then
  command -v xvfb-run > /dev/null || { echo "needs xvfb-run (scripts/deps.sh --test)" >&2; exit 1; }
fi

work=$(mktemp -d "${NIMBREL_BENCH_DIR:-${TMPDIR:-/tmp}}/nimbrel-sdl-window-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/run"
for i in $(seq 1 200); do
  printf '2024-03-01 12:00:%02d.000 INFO  [worker-%d] request %d served in 12 ms, status 200\n' $((i % 60)) $((i % 16)) "$i"
done > "$work/small.log"

cd "$work"
export HOME="$work" XDG_CACHE_HOME="$work/cache" NIMBREL_REGISTRY="$work/registry" XDG_RUNTIME_DIR="$work/run" FONTCONFIG_FILE="$build/test-fonts/fonts.conf"
if [[ -n "${NIMBREL_BENCH_DISPLAY:-}" ]]; then
  DISPLAY="$NIMBREL_BENCH_DISPLAY" "$probe" "$program" "$work/small.log" "$runs" ${2:-}
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$probe" "$program" "$work/small.log" "$runs" ${2:-}
fi
