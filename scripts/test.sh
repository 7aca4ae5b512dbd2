#!/usr/bin/env bash
# Builds Nimbrel with its tests and runs every test; the tests that need a real
# display run under Xvfb. Then builds the program and its tests a second time
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests
# that need no display there, so memory errors fail the run too.
#   scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
jobs=$(nproc)

# Optimised as the program is (-O2) but without debug information: the tests
# need no debugger, and on a 2-core machine the debug information costs about
# a sixth of the build.
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DNIMBREL_TESTS=ON -DNIMBREL_BENCH=ON -DNIMBREL_SANITIZE=OFF
cmake --build "$build"
python3 "$root/scripts/check_layers.py" "$build"
(
  cd "$build"
  ctest --output-on-failure -j "$jobs" -LE display
  if ctest -N -L display | grep -q 'Total Tests: [1-9]'; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L display
  fi
)

# Unoptimised: the sanitizers' instrumentation makes optimising slow to build,
# and the tests run fast enough without it.
sanitized="$root/build-sanitize"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=None \
      -DNIMBREL_TESTS=ON -DNIMBREL_BENCH=OFF -DNIMBREL_SANITIZE=ON
cmake --build "$sanitized"
(
  cd "$sanitized"
  # allocator_may_return_null: the out-of-memory tests ask for more than the
  # heap can give and expect the program's own box, not the sanitizer's abort.
  # handle_sigbus=0: the file layer answers a bus error inside its own views
  # (a file cut short while mapped) and lets any other one end the process.
  export ASAN_OPTIONS="allocator_may_return_null=1:handle_sigbus=0:detect_leaks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The two walks through files of more than 2^31 bytes take minutes under
  # the instrumentation (over half of this stage's time on two cores); they
  # run in the optimised build above, and the same code runs here on the
  # smaller documents of the other layout, scroll and navigation tests. So
  # does the walk through text lines of several megabytes wrapped in
  # stretches (a minute here); the stretch code runs here in the huge line's
  # End and Page Up.
  ctest --output-on-failure -j "$jobs" -LE display \
        -E 'TheThumbReachesTheEndOfFilesOf2To31BytesAndMore|TheLastPageOfALineLongerThan2To31Bytes|TextLinesLongerThanTheStretch'
)
