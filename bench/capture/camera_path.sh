#!/usr/bin/env bash
# Whole process, side by side on one private Xvfb for the same SECONDS: three
# vidwins (stamp on, 640 x 480, 15 fps), on the plain synthetic driver, on the
# synthetic 1280 x 720 MJPEG camera at 30 fps and on the synthetic 640 x 480
# YUYV camera at 30 fps. Prints each one's CPU time (user + system, from
# /proc, over the counting window only) per displayed frame (counted from the
# frame number on screen), and what the camera path adds to the plain one.
#
#   bench/capture/camera_path.sh [SECONDS]        (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
. "$root/bench/common.sh"
require camera_path "$vidwin" "$counter"
start_bench_display 1920x480x24

names=(plain mjpeg_1280x720 yuyv_640x480)
drivers=(synthetic synthetic:format=mjpeg:size=1280x720:rate=30 synthetic:format=yuyv:size=640x480:rate=30)
apps=()
for i in 0 1 2; do
  CAPTURE_DRIVERS=${drivers[$i]} "$vidwin" /s $((i * 640)) 0 640 480 15 2>/dev/null &
  apps+=($!)
  pids+=($!)
done
sleep 3  # started, connected, and past the first frames (MJPEG encodes its cycle once)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=()
for i in 0 1 2; do
  before+=("$(ticks "${apps[$i]}")")
  "$counter" $((i * 640)) 0 640 480 "$seconds" >"$work/frames.$i" &
done
sleep "$seconds"
sleep 1  # the counters end
hz=$(getconf CLK_TCK)
printf '%-16s %8s %14s\n' driver frames "CPU/frame ms"
plain=""
for i in 0 1 2; do
  used=$(( $(ticks "${apps[$i]}") - before[i] ))
  frames=$(cat "$work/frames.$i")
  per=$(awk -v u="$used" -v hz="$hz" -v f="$frames" 'BEGIN { printf "%.3f", u / hz / f * 1000 }')
  printf '%-16s %8d %14s\n' "${names[$i]}" "$frames" "$per"
  if [ "$i" -eq 0 ]; then plain=$per; else
    awk -v p="$plain" -v c="$per" -v n="${names[$i]}" 'BEGIN { printf "  %s adds %.3f ms per frame to the plain %.3f (%.2f of it)\n", n, c - p, p, (c - p) / p }'
  fi
done
