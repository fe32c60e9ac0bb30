#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and run there: any memory error, leak or undefined behaviour
# fails its test. Arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build-asan"
cmake -S "$root" -B "$build" -DSANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_BENCHMARKS=OFF -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
# The programs the end-to-end tests start inherit these.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sweep of Qt's start takes every fifth point here, as each of its
# thousands of runs starts Qt under the sanitizers; the test command takes
# every point.
export SWEEP_STEP=${SWEEP_STEP:-500}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
