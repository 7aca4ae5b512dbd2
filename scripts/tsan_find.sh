#!/usr/bin/env bash
# Builds the find engine's tests under ThreadSanitizer and runs them: the
# search's worker threads, their job's lock and the file layer's tables
# shared with the window's thread; the window system's message tests,
# where another thread posts; and the find panel's tests, whose viewer
# (built under ThreadSanitizer too) fails them with its exit code on a race. Kept out of scripts/test.sh, whose time on a
# 2-core CI machine it would stretch; run it after changing find/,
# platform/base/mapping.cpp or platform/window/message.cpp.
#   scripts/tsan_find.sh [gtest filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
build="$root/build-tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DNIMBREL_TESTS=ON -DNIMBREL_BENCH=OFF \
      -DNIMBREL_SANITIZE=OFF -DNIMBREL_STATIC_LIBS=OFF \
      -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread" -DCMAKE_C_FLAGS="-O1 -g -fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target find_test window_system_test nimbrel app_find_test
# halt_on_error: the first race fails the run. The file layer answers a
# bus error inside its own views (a file cut short while mapped).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:handle_sigbus=0"
"$build/tests/find/find_test" --gtest_filter="${1:-*}"
"$build/tests/window/window_system_test" --gtest_filter='Messages_*'
(cd "$build" && ctest --output-on-failure -R '^Find\.')
