#!/usr/bin/env bash
# Two vidwin builds side by side: each on its own Xvfb, started together
# (stamp on, synthetic driver, 640 x 480 or SIZE, 15 fps), CPU per displayed
# frame of each program and of its X server over the same counted seconds, in
# ROUNDS rounds, with A and B swapping screens every other round. A change is
# measured against the build before it this way, on a shared machine whose
# load moves within minutes.
#
#   bench/vidwin/side_by_side.sh A_VIDWIN B_VIDWIN [SECONDS] [ROUNDS] [SIZE]
#   ENV_A='VAR=value ...' ENV_B=...: extra environment for A or B
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: side_by_side.sh A_VIDWIN B_VIDWIN [SECONDS] [ROUNDS] [SIZE]" >&2; exit 2; }
a=$1 b=$2 seconds=${3:-20} rounds=${4:-3} size=${5:-640x480}
width=${size%x*} height=${size#*x}
screen="$((width > 800 ? width : 800))x$((height > 600 ? height : 600))x24"
counter="$root/build/bench/vidwin/frame_counter"
for tool in "$a" "$b" "$counter"; do
  [ -x "$tool" ] || { echo "side_by_side: $tool is missing (build first)" >&2; exit 1; }
done
. "$root/scripts/xvfb.sh"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# CPU time of a process, all its threads, in nanoseconds (the scheduler's own
# count: clock ticks are too coarse for a fraction of a millisecond a frame).
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'; }

printf '%-6s %-4s %7s %12s %12s %12s\n' round build frames "program ms" "server ms" "total ms"
for round in $(seq 1 "$rounds"); do
  start_private_xvfb "$screen"; x1=$XVFB_PID; d1=$DISPLAY; pids+=("$x1")
  start_private_xvfb "$screen"; x2=$XVFB_PID; d2=$DISPLAY; pids+=("$x2")
  # Odd rounds: A on the first server; even rounds: B.
  if [ $((round % 2)) = 1 ]; then da=$d1 xa=$x1 db=$d2 xb=$x2; else da=$d2 xa=$x2 db=$d1 xb=$x1; fi
  env DISPLAY="$da" CAPTURE_DRIVERS=synthetic ${ENV_A:-} "$a" /s 0 0 "$width" "$height" 15 2>"$work/a.err" & pa=$!; pids+=("$pa")
  env DISPLAY="$db" CAPTURE_DRIVERS=synthetic ${ENV_B:-} "$b" /s 0 0 "$width" "$height" 15 2>"$work/b.err" & pb=$!; pids+=("$pb")
  sleep 3
  for p in "$pa" "$pb" "$xa" "$xb"; do cpu "$p"; done >"$work/before"
  DISPLAY=$da "$counter" 0 0 "$width" "$height" "$seconds" >"$work/a.frames" & c1=$!
  DISPLAY=$db "$counter" 0 0 "$width" "$height" "$seconds" >"$work/b.frames" & c2=$!
  wait "$c1" "$c2"
  for p in "$pa" "$pb" "$xa" "$xb"; do cpu "$p"; done >"$work/after"
  kill "$pa" "$pb" 2>/dev/null || true; wait "$pa" "$pb" 2>/dev/null || true
  kill "$x1" "$x2" 2>/dev/null || true; wait "$x1" "$x2" 2>/dev/null || true
  for s in a b; do [ -s "$work/$s.err" ] && sed "s/^/  $s: /" "$work/$s.err" >&2; done
  paste "$work/before" "$work/after" | awk -v r="$round" \
      -v fa="$(cat "$work/a.frames")" -v fb="$(cat "$work/b.frames")" '
    { d[NR] = ($2 - $1) / 1e6 }
    END {
      n[1] = fa; n[2] = fb; split("A B", name, " ")
      for (i = 1; i <= 2; i++) {
        total[i] = (d[i] + d[i + 2]) / n[i]
        printf "%-6d %-4s %7d %12.3f %12.3f %12.3f\n", r, name[i], n[i], d[i] / n[i], d[i + 2] / n[i], total[i]
      }
      printf "%-6d B / A: program %.3f, total %.3f\n", r, (d[2] / n[2]) / (d[1] / n[1]), total[2] / total[1]
    }'
done
