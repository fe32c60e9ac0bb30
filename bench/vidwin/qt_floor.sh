#!/usr/bin/env bash
# CPU per frame of qt_floor (the least a Qt widget program does to show a
# 640 x 480 picture at 15 fps) on a private Xvfb, beside mpv's on the same
# server, as a ratio: the part of vidwin's ratio that Qt's window path takes
# by itself.
#
#   bench/vidwin/qt_floor.sh [SECONDS]        (default 20; needs: deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
floor="$root/build/bench/vidwin/qt_floor"
. "$root/bench/common.sh"
require qt_floor "$floor" /usr/bin/time mpv

work=$(mktemp -d)
. "$root/scripts/xvfb.sh"
start_private_xvfb 1280x480x24 || { rm -rf "$work"; exit 1; }
trap 'kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

frames=$((seconds * 15))
. "$root/bench/vidwin/mpv_reference.sh"
start_mpv_reference "$frames" "$work/mpv.time"
mpv_time=$MPV_PID
/usr/bin/time -f '%U %S %M' -o "$work/floor.time" "$floor" "$frames" 2>/dev/null
wait "$mpv_time" || true

read -r mu ms _ <"$work/mpv.time"
read -r fu fs fkb < <(grep -E '^[0-9.]+ [0-9.]+ [0-9]+$' "$work/floor.time")
awk -v mu="$mu" -v ms="$ms" -v fu="$fu" -v fs="$fs" -v fkb="$fkb" -v f="$frames" 'BEGIN {
  mcpu = (mu + ms) / f * 1000; fcpu = (fu + fs) / f * 1000
  printf "qt_floor %.3f ms CPU per frame (peak %.1f MB), mpv %.3f ms: ratio %.3f\n", fcpu, fkb / 1024, mcpu, fcpu / mcpu
}'
