#!/usr/bin/env bash
# Runs vidwin (stamp on, synthetic driver, 640 x 480, 15 fps) and mpv (a lavfi
# test source of 400 x 300 at 15 fps with a drawtext date stamp, stretched to
# 640 x 480) side by side on one private Xvfb for the same time, and prints
# CPU time per displayed frame and peak memory of each, and their ratios.
#
#   bench/vidwin/compare_mpv.sh [SECONDS]        (default 20; needs: deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
. "$root/bench/common.sh"
require compare "$vidwin" "$counter" /usr/bin/time mpv
start_bench_display 1280x480x24

frames=$((seconds * 15))
# mpv on the left, at the geometry its comparison names; vidwin beside it.
. "$root/bench/vidwin/mpv_reference.sh"
start_mpv_reference "$frames" "$work/mpv.time"
mpv_time=$MPV_PID
pids+=("$mpv_time")
CAPTURE_DRIVERS=synthetic /usr/bin/time -f '%U %S %M' -o "$work/vidwin.time" \
  "$vidwin" /s 640 0 640 480 15 &
vidwin_time=$!
pids+=("$vidwin_time")
sleep 1  # both started and showing
"$counter" 640 0 640 480 "$seconds" >"$work/vidwin.frames"
wait "$mpv_time" || true
# vidwin runs until its window goes; end it now (time reports what it used).
kill -TERM "$(pgrep -P "$vidwin_time")" 2>/dev/null || true
wait "$vidwin_time" || true

read -r mu ms mkb <"$work/mpv.time"
read -r vu vs vkb < <(grep -E '^[0-9.]+ [0-9.]+ [0-9]+$' "$work/vidwin.time")
vframes=$(cat "$work/vidwin.frames")
awk -v mu="$mu" -v ms="$ms" -v mkb="$mkb" -v mf="$frames" \
    -v vu="$vu" -v vs="$vs" -v vkb="$vkb" -v vf="$vframes" -v s="$seconds" 'BEGIN {
  mcpu = (mu + ms) / mf * 1000; vcpu = (vu + vs) / vf * 1000
  printf "%-7s %8s %14s %12s\n", "", "frames", "CPU/frame ms", "peak MB"
  printf "%-7s %8d %14.3f %12.1f\n", "vidwin", vf, vcpu, vkb / 1024
  printf "%-7s %8d %14.3f %12.1f\n", "mpv", mf, mcpu, mkb / 1024
  printf "ratios vidwin/mpv: CPU per frame %.3f, peak memory %.3f (over %d s)\n", vcpu / mcpu, vkb / mkb, s
}'
