#!/usr/bin/env bash
# CPU per displayed frame, the program and its X server together, of vidwin
# (stamp on, synthetic driver, 640 x 480 or SIZE, 15 fps), xcb_floor (the
# cheapest route to the same picture in plain xcb) and mpv
# (mpv_reference.sh), each on its own Xvfb, side by side over the same
# seconds, in ROUNDS rounds. Frames are counted on the screen (frame_counter)
# for vidwin and xcb_floor; mpv plays its 15 fps in real time. CPU is read
# from /proc before and after the counted seconds, so start-up is left out;
# peak memory (VmHWM) at the end.
#
#   bench/vidwin/screen_cost.sh [SECONDS] [ROUNDS] [SIZE]   (default 20, 3 and 640x480; needs: deps.sh --bench)
#   VIDWIN=other/build/vidwin/vidwin bench/vidwin/screen_cost.sh   (another build in vidwin's place)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
rounds=${2:-3}
size=${3:-640x480}
width=${size%x*} height=${size#*x}
# Each screen holds the window, and at least 800 x 600.
screen="$((width > 800 ? width : 800))x$((height > 600 ? height : 600))x24"
vidwin=${VIDWIN:-$root/build/vidwin/vidwin}  # VIDWIN: another build to measure
floor="$root/build/bench/vidwin/xcb_floor"
counter="$root/build/bench/vidwin/frame_counter"
for tool in "$vidwin" "$floor" "$counter" /usr/bin/time; do
  [ -x "$tool" ] || { echo "screen_cost: $tool is missing (build, and run scripts/deps.sh --bench)" >&2; exit 1; }
done
command -v mpv >/dev/null || { echo "screen_cost: mpv is missing (scripts/deps.sh --bench)" >&2; exit 1; }

. "$root/scripts/xvfb.sh"
. "$root/bench/vidwin/mpv_reference.sh"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# CPU time of a process (all its threads), in nanoseconds: the scheduler's
# own count, as clock ticks (10 ms) are a fifteenth of a frame's CPU over the
# counted seconds.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'; }

printf '%-6s %-8s %7s %12s %12s %12s %8s\n' round program frames "program ms" "server ms" "total ms" "peak MB"
for round in $(seq 1 "$rounds"); do
  start_private_xvfb "$screen"; xm=$XVFB_PID; dm=$DISPLAY; pids+=("$xm")
  start_private_xvfb "$screen"; xf=$XVFB_PID; df=$DISPLAY; pids+=("$xf")
  start_private_xvfb "$screen"; xv=$XVFB_PID; dv=$DISPLAY; pids+=("$xv")
  # mpv and the floor run on past the counted seconds; vidwin until killed.
  total=$(((seconds + 6) * 15))
  DISPLAY=$dm start_mpv_reference "$total" "$work/mpv.time" "$size"
  pids+=("$MPV_PID")
  DISPLAY=$df "$floor" "$total" 0 0 "$width" "$height" & fp=$!; pids+=("$fp")
  DISPLAY=$dv CAPTURE_DRIVERS=synthetic "$vidwin" /s 0 0 "$width" "$height" 15 2>"$work/vidwin.err" & vp=$!; pids+=("$vp")
  sleep 3  # all started and showing
  mp=$(pgrep -P "$MPV_PID" | head -1)
  for p in "$mp" "$fp" "$vp" "$xm" "$xf" "$xv"; do cpu "$p"; done >"$work/before"
  # The same counter runs on every server, so each server serves it alike.
  DISPLAY=$dm "$counter" 0 0 "$width" "$height" "$seconds" >/dev/null &
  c1=$!
  DISPLAY=$df "$counter" 0 0 "$width" "$height" "$seconds" >"$work/floor.frames" &
  c2=$!
  DISPLAY=$dv "$counter" 0 0 "$width" "$height" "$seconds" >"$work/vidwin.frames" &
  c3=$!
  wait "$c1" "$c2" "$c3"
  for p in "$mp" "$fp" "$vp" "$xm" "$xf" "$xv"; do cpu "$p"; done >"$work/after"
  # Peak resident memory, MB: mpv, floor, vidwin.
  for p in "$mp" "$fp" "$vp"; do awk '/^VmHWM/ { printf "%.1f\n", $2 / 1024 }' "/proc/$p/status"; done >"$work/peak"
  kill "$vp" "$fp" "$MPV_PID" "$mp" 2>/dev/null || true
  wait "$vp" "$fp" "$MPV_PID" 2>/dev/null || true
  kill "$xm" "$xf" "$xv" 2>/dev/null || true
  wait "$xm" "$xf" "$xv" 2>/dev/null || true
  [ -s "$work/vidwin.err" ] && sed 's/^/  vidwin: /' "$work/vidwin.err" >&2
  paste "$work/before" "$work/after" <(cat "$work/peak"; printf '\n\n\n') | awk -v r="$round" -v s="$seconds" \
      -v ff="$(cat "$work/floor.frames")" -v vf="$(cat "$work/vidwin.frames")" '
    { d[NR] = ($2 - $1) / 1e6; if (NR <= 3) peak[NR] = $3 }  # ms: mpv, floor, vidwin, then their servers
    END {
      n[1] = s * 15; n[2] = ff; n[3] = vf
      split("mpv xcb_floor vidwin", name, " ")
      for (i = 1; i <= 3; i++) {
        total[i] = (d[i] + d[i + 3]) / n[i]
        printf "%-6d %-8s %7d %12.3f %12.3f %12.3f %8.1f\n", r, name[i], n[i], d[i] / n[i], d[i + 3] / n[i], total[i], peak[i]
      }
      printf "%-6d ratios: vidwin / xcb_floor %.3f, vidwin / mpv %.3f, peak memory vidwin / mpv %.2f\n", r, total[3] / total[2], total[3] / total[1], peak[3] / peak[1]
    }'
done
