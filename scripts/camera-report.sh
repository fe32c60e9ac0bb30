#!/bin/bash
# A report on this machine's cameras, for a user to attach to a camera
# problem. For each capture device (the entries of CAPTURE_DRIVERS if set,
# otherwise /dev/video0, /dev/video1, ...): its card and bus, every format
# and size it offers, what vidwin takes for its 400 x 300 frames and why;
# then vidwin on it for REPORT_SECONDS (10) seconds: frames shown, damaged
# frames, CPU per frame, and any unplug and return during the run.
#
#   scripts/camera-report.sh > camera-report.txt
#
# VIDWIN names the program (default: the build tree's, else vidwin on PATH).
# Without DISPLAY the runs go to a private Xvfb.
set -u

here=$(cd "$(dirname "$0")" && pwd)
seconds=${REPORT_SECONDS:-10}
vidwin=${VIDWIN:-$(cd "$here/.." && pwd)/build/vidwin/vidwin}
[ -x "$vidwin" ] || vidwin=$(command -v vidwin) || { echo "camera-report: no vidwin built or installed" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=xvfb.sh
  . "$here/xvfb.sh"
  start_private_xvfb 1024x768x24 || exit 2
  trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
fi

if [ -n "${CAPTURE_DRIVERS+set}" ]; then
  IFS=, read -r -a devices <<<"$CAPTURE_DRIVERS"
else
  devices=()
  for node in $(ls /dev 2>/dev/null | grep -E '^video[0-9]+$' | sort -t o -k 2 -n); do devices+=("/dev/$node"); done
fi

echo "vidwin camera report, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "system: $(uname -sr); libv4l2 $(dpkg-query -W -f '${Version}' libv4l-0 2>/dev/null || echo '?')"
echo "program: $vidwin"
[ ${#devices[@]} -gt 0 ] || echo "no capture devices (no /dev/videoN)"

ticks=$(getconf CLK_TCK)
for device in "${devices[@]}"; do
  device=$(echo "$device" | sed 's/^ *//; s/ *$//')
  [ -n "$device" ] || continue
  echo
  echo "== $device"
  if [ -e "$device" ]; then
    echo "node: $(ls -lL "$device" 2>&1)"
  fi
  log=$(mktemp)
  CAPTURE_DRIVERS=$device VIDWIN_DEBUG=1 "$vidwin" x 0 0 400 300 15 2>"$log" &
  pid=$!
  sleep "$seconds"
  cpu=""
  if [ -r "/proc/$pid/stat" ]; then
    # user and system time of all its threads, fields 14 and 15 after the name
    cpu=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')
  fi
  # Closed as a user closes it, so that it says what it counted.
  window=$(xdotool search --pid "$pid" --name '^Form1$' 2>/dev/null | head -1)
  if [ -n "$window" ]; then xdotool windowclose "$window" 2>/dev/null; else kill -INT "$pid" 2>/dev/null; fi
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?

  name=$(basename "$vidwin")
  notes=$(sed -n "s/^$name: camera //p" "$log")
  if [ -z "$notes" ]; then
    echo "vidwin said nothing of it: not a V4L2 camera entry (status $status)"
  elif echo "$notes" | grep -q ' cannot be used: '; then
    echo "$notes" | sed -n 's/^.* cannot be used: /vidwin cannot use it: /p'
  else
    # The description first, then what happened during the run.
    echo "$notes" | grep -v -e ' frames delivered, ' -e 'was unplugged' -e '^back' | sed "s|^$device: ||; s|^$device ||"
    frames=$(echo "$notes" | sed -n 's/.*: \([0-9]*\) frames delivered, \([0-9]*\) damaged,.*/\1/p' | tail -1)
    damaged=$(echo "$notes" | sed -n 's/.*: \([0-9]*\) frames delivered, \([0-9]*\) damaged,.*/\2/p' | tail -1)
    echo "run of $seconds s: ${frames:-?} frames shown, ${damaged:-?} damaged frames"
    if [ -n "$cpu" ] && [ -n "$frames" ] && [ "$frames" -gt 0 ]; then
      echo "CPU: $(awk -v t="$cpu" -v hz="$ticks" -v f="$frames" 'BEGIN { printf "%.2f ms a frame (%.2f s in all)", 1000 * t / hz / f, t / hz }')"
    fi
    events=$(echo "$notes" | grep -e 'was unplugged' -e '^back')
    if [ -n "$events" ]; then echo "$events" | sed 's/^/during the run: /'; else echo "during the run: no unplug"; fi
  fi
  others=$(grep -v "^$name: camera " "$log")
  [ -z "$others" ] || { echo "other messages:"; echo "$others" | sed 's/^/  /'; }
  rm -f "$log"
done
