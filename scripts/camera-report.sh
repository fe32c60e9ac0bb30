#!/bin/bash
# A report on this machine's cameras, for a user to attach to a camera
# problem. For each capture device (the entries of CAPTURE_DRIVERS if set,
# otherwise /dev/video0, /dev/video1, ...): its card and bus, every format
# and size it offers, what vidwin takes for its 400 x 300 frames and why;
# then vidwin on it for REPORT_SECONDS (10) seconds: frames shown, damaged
# frames, CPU per frame, and any unplug and return during the run; then the
# node's own listing in v4l2-ctl's layout. A synthetic entry is reported as
# that driver.
#
#   scripts/camera-report.sh > camera-report.txt
#   scripts/camera-report.sh --replay LISTING...
#
# --replay reports on the cameras of v4l2-ctl listings (--list-formats-ext,
# with --info or --all around it, as users paste them; a camera report is
# one too) instead: each listing's nodes, in its order, answered by the
# build tree's stand-in camera, which streams the test pattern in whatever
# format vidwin picks. CAMERA_REPLAY_QUIRKS sends its frames as real
# cameras do, its words separated by commas or spaces: padding=N (rows N
# bytes longer than their pixels), sizeimage=N (buffers N bytes above the
# frame), no-huffman (Motion-JPEG without Huffman tables), trailing=N (N
# bytes after each frame), short=K (every K-th frame cut short),
# garbage=N (noise for the first N frames after each start):
#
#   CAMERA_REPLAY_QUIRKS="padding=64 no-huffman" scripts/camera-report.sh --replay LISTING
#
# VIDWIN names the program (default: the build tree's, else vidwin on PATH);
# CAMERA_LISTING the lister and CAMERA_STANDIN the stand-in (default: the
# build tree's). Without DISPLAY the runs go to a private Xvfb.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/.." && pwd)/build
seconds=${REPORT_SECONDS:-10}
vidwin=${VIDWIN:-$build/vidwin/vidwin}
# Installed, vidwin lies beside the report.
[ -x "$vidwin" ] || vidwin=$here/vidwin
[ -x "$vidwin" ] || vidwin=$(command -v vidwin) || { echo "camera-report: no vidwin built or installed" >&2; exit 2; }
# Installed, the lister lies beside the programs' own files.
lister=${CAMERA_LISTING:-$build/tools/camera_replay/camera-listing}
[ -x "$lister" ] || lister=$here/../libexec/vidwin/camera-listing
standin=${CAMERA_STANDIN:-$build/tools/camera_replay/libcamera_replay.so}

replays=()
if [ "${1:-}" = --replay ]; then
  shift
  replays=("$@")
  [ ${#replays[@]} -gt 0 ] || { echo "usage: camera-report.sh --replay LISTING..." >&2; exit 2; }
  [ -r "$standin" ] || { echo "camera-report: --replay needs the stand-in camera of a build tree (scripts/build.sh): no $standin" >&2; exit 2; }
  [ -x "$lister" ] || { echo "camera-report: --replay needs the lister of a build tree (scripts/build.sh): no $lister" >&2; exit 2; }
  for listing in "${replays[@]}"; do
    [ -r "$listing" ] || { echo "camera-report: cannot read the listing $listing" >&2; exit 2; }
  done
elif [ $# -gt 0 ]; then
  echo "usage: camera-report.sh [--replay LISTING...]" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=xvfb.sh
  if [ -r "$here/xvfb.sh" ]; then . "$here/xvfb.sh"; else . "$here/../share/vidwin/xvfb.sh"; fi
  start_private_xvfb 1024x768x24 || exit 2
  trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
fi

ticks=$(getconf CLK_TCK)
name=$(basename "$vidwin")

# The environment of the programs that meet the camera: the stand-in in
# place of libv4l2 during a replay.
camera_env=()

# vidwin on one driver entry for the report's seconds; its notes go to $log.
run_vidwin() {
  local device=$1
  env "${camera_env[@]}" CAPTURE_DRIVERS="$device" VIDWIN_DEBUG=1 "$vidwin" x 0 0 400 300 15 2>"$log" &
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
}

cpu_line() {
  local frames=$1
  [ -n "$cpu" ] || return 0
  if [ -n "$frames" ] && [ "$frames" -gt 0 ] 2>/dev/null; then
    echo "CPU: $(awk -v t="$cpu" -v hz="$ticks" -v f="$frames" 'BEGIN { printf "%.2f ms a frame (%.2f s in all)", 1000 * t / hz / f, t / hz }')"
  else
    echo "CPU: $(awk -v t="$cpu" -v hz="$ticks" 'BEGIN { printf "%.2f s in all", t / hz }')"
  fi
}

report_synthetic() {
  local device=$1 options
  options=$(echo "$device" | sed -n 's/^synthetic://p' | tr ':' ' ')
  echo "synthetic driver: the built-in test pattern${options:+, $options}"
  run_vidwin "$device"
  # It keeps no count of its frames; what reached the screen says it ran.
  sed -n "s/^$name: \(video goes through .*\)/\1/p" "$log"
  echo "run of $seconds s: frames not counted (the synthetic driver keeps no count), status $status"
  cpu_line ""
}

report_camera() {
  local device=$1 notes frames damaged events
  [ -e "$device" ] && [ ${#replays[@]} -eq 0 ] && echo "node: $(ls -lL "$device" 2>&1)"
  run_vidwin "$device"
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
    cpu_line "${frames:-}"
    events=$(echo "$notes" | grep -e 'was unplugged' -e '^back')
    if [ -n "$events" ]; then echo "$events" | sed 's/^/during the run: /'; else echo "during the run: no unplug"; fi
  fi
  # What the stand-in streamed, in a replay.
  sed -n "s|^camera replay: $device |replay: |p" "$log"
  if [ -x "$lister" ]; then
    # Its own listing, as v4l2-ctl lays it out: a report replays as it comes.
    echo "listing:"
    env "${camera_env[@]}" "$lister" "$device" 2>&1
  fi
}

report_entries() {
  local device
  for device in "$@"; do
    device=$(echo "$device" | sed 's/^ *//; s/ *$//')
    [ -n "$device" ] || continue
    echo
    echo "== $device"
    log=$(mktemp)
    case "$device" in
      synthetic | synthetic:*) report_synthetic "$device" ;;
      *) report_camera "$device" ;;
    esac
    others=$(grep -v -e "^$name: camera " -e "^$name: video goes through " -e '^camera replay: ' "$log")
    [ -z "$others" ] || { echo "other messages:"; echo "$others" | sed 's/^/  /'; }
    rm -f "$log"
  done
}

echo "vidwin camera report, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "system: $(uname -sr); libv4l2 $(dpkg-query -W -f '${Version}' libv4l-0 2>/dev/null || echo '?')"
echo "program: $vidwin"

if [ ${#replays[@]} -gt 0 ]; then
  for listing in "${replays[@]}"; do
    echo
    echo "=== replay of $listing"
    mapfile -t nodes < <("$lister" --nodes "$listing")
    [ ${#nodes[@]} -gt 0 ] || { echo "the listing describes no device node"; continue; }
    camera_env=(CAMERA_REPLAY="$listing" LD_PRELOAD="$standin${LD_PRELOAD:+:$LD_PRELOAD}")
    report_entries "${nodes[@]}"
  done
  exit 0
fi

if [ -n "${CAPTURE_DRIVERS+set}" ]; then
  IFS=, read -r -a devices <<<"$CAPTURE_DRIVERS"
else
  devices=()
  for node in $(ls /dev 2>/dev/null | grep -E '^video[0-9]+$' | sort -t o -k 2 -n); do devices+=("/dev/$node"); done
fi
[ ${#devices[@]} -gt 0 ] || echo "no capture devices (no /dev/videoN)"
report_entries "${devices[@]}"
