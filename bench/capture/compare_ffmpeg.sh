#!/usr/bin/env bash
# Per grab, side by side in one run: 1280 x 720 MJPEG camera frames (4:2:2,
# quality 85, a picture with a sensor's noise) to vidwin's 400 x 300 x 16
# frame, by the camera conversion (mjpeg_frames convert) and by ffmpeg
# decoding and scaling the same file to RGB555. CPU time (user + system, all
# threads) per frame of each whole process, alternating, ROUNDS times.
#
#   bench/capture/compare_ffmpeg.sh [FRAMES] [ROUNDS]     (default 600, 3; needs: deps.sh --bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
frames=${1:-600}
rounds=${2:-3}
tool="$root/build/bench/capture/mjpeg_frames"
. "$root/bench/common.sh"
require compare_ffmpeg "$tool" /usr/bin/time ffmpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" write "$work/frames.mjpeg" "$frames" 1280 720
cpu() {  # the command's user + system seconds
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ print $1 + $2 }' "$work/time"
}
printf '%-6s %18s %18s %8s\n' round "ours ms/frame" "ffmpeg ms/frame" ratio
for round in $(seq "$rounds"); do
  ours=$(cpu "$tool" convert "$work/frames.mjpeg")
  theirs=$(cpu ffmpeg -nostdin -v error -f mjpeg -i "$work/frames.mjpeg" -vf scale=400:300 -pix_fmt rgb555le -f null -)
  awk -v r="$round" -v o="$ours" -v t="$theirs" -v n="$frames" \
    'BEGIN { printf "%-6d %18.3f %18.3f %8.3f\n", r, o / n * 1000, t / n * 1000, o / t }'
done
