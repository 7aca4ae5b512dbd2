#!/usr/bin/env bash
# Builds Nimbrel with its tests and runs every test; the tests that need a real
# display run under Xvfb.
#   scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNIMBREL_TESTS=ON -DNIMBREL_BENCH=ON
cmake --build "$build"
cd "$build"
jobs=$(nproc)
ctest --output-on-failure -j "$jobs" -LE display
if ctest -N -L display | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L display
fi
