#!/usr/bin/env bash
# Soak: vidwin at its highest frame rate (1000 per second, a 1 ms timer) on
# the synthetic driver with the stamp on, on a private Xvfb, for SOAK_SECONDS
# (default 600). Resident memory is sampled every SOAK_EVERY seconds (default
# 5) after SOAK_WARMUP seconds of warming up (default 10). Prints every
# sample, then the first, the last and the least-squares slope in KiB per
# minute, the CPU time, and the frame rate reached at the end. Run by hand,
# never by the test command.
#   bench/soak/soak.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
vidwin="$build/vidwin/vidwin"
seconds=${SOAK_SECONDS:-600}
every=${SOAK_EVERY:-5}
for p in "$vidwin" "$build/bench/soak/soak_frame_rate"; do
  [ -x "$p" ] || { echo "soak: no $p; build first" >&2; exit 1; }
done

. "$root/scripts/xvfb.sh"
start_private_xvfb 1024x768x24 || exit 1
CAPTURE_DRIVERS=synthetic "$vidwin" /s 0 0 640 480 1000 &
app=$!
trap 'kill $app $XVFB_PID 2>/dev/null; wait 2>/dev/null' EXIT

sleep "${SOAK_WARMUP:-10}"
ticks0=$(awk '{print $14 + $15}' /proc/$app/stat)
samples=$(mktemp)
start=$(date +%s)
while :; do
  now=$(( $(date +%s) - start ))
  kill -0 $app 2>/dev/null || { echo "soak: vidwin ended after ${now}s" >&2; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' /proc/$app/status)
  echo "$now $rss" | tee -a "$samples"
  [ "$now" -ge "$seconds" ] && break
  sleep "$every"
done
ticks=$(( $(awk '{print $14 + $15}' /proc/$app/stat) - ticks0 ))
# The frame rate reached, read from the screen over ten seconds.
fps=$("$build/bench/soak/soak_frame_rate" 0 0 640 480 10)
awk -v hz="$(getconf CLK_TCK)" -v ticks="$ticks" -v fps="$fps" '
  { t[NR] = $1; r[NR] = $2; if ($2 > max) max = $2; st += $1; sr += $2; stt += $1 * $1; str += $1 * $2 }
  END {
    n = NR; slope = (n * str - st * sr) / (n * stt - st * st)
    printf "samples %d over %d s\n", n, t[n]
    printf "first %d KiB, last %d KiB, max %d KiB\n", r[1], r[n], max
    printf "slope %.2f KiB/min\n", slope * 60
    printf "cpu %.1f s while sampled (%.0f%% of one core)\n", ticks / hz, 100 * ticks / hz / t[n]
    printf "frames %s per second at the end\n", fps
  }' "$samples"
rm -f "$samples"
