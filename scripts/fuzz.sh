#!/usr/bin/env bash
# The bounded fuzz run: builds the libFuzzer targets with clang into
# build-fuzz/ and runs each for FUZZ_SECONDS (default 60) on its seed corpus
# and regression inputs, with the dictionary. Prints the executions per
# target (also kept in build-fuzz/fuzz-summary.txt). Non-zero when a target
# finds a fault; the input that shows it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [target...]   (bitmap_file clipboard str_to_int capture camera_frame)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bitmap_file clipboard str_to_int capture camera_frame)

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON \
      -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_corpus "${targets[@]/%/_fuzz}"

export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"
summary="$build/fuzz-summary.txt"
: >"$summary"
failed=0
for t in "${targets[@]}"; do
  work="$build/run/$t"
  rm -rf "$work" && mkdir -p "$work"
  cp "$build/fuzz/corpus/$t"/* "$work"/
  [ -d "$root/fuzz/regressions/$t" ] && cp "$root/fuzz/regressions/$t"/* "$work"/
  log="$build/run/$t.log"
  status=0
  # close_fd_mask=1: the targets' own output is noise (libpng, Qt); libFuzzer's
  # and the sanitizers' reports still reach standard error.
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -dict="$root/fuzz/fuzz.dict" -timeout=25 \
    -rss_limit_mb=2560 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$work" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz: $t FOUND A FAULT after ${runs:-?} executions (status $status); see $log" | tee -a "$summary"
    grep -E "ERROR|SUMMARY|check failed|runtime error" "$log" | head -n 5
  else
    echo "fuzz: $t ${runs:-?} executions in ${seconds}s, no fault" | tee -a "$summary"
  fi
done
exit "$failed"
