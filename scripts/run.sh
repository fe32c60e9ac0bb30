#!/usr/bin/env bash
# The run command: installs what is missing, builds, and shows vidwin with the
# stamp on the built-in synthetic capture driver at 40,40, 480 x 360, 15 fps.
# With a display it opens the window; without one it runs vidwin on a private
# virtual X server, saves a PNG screenshot and prints its path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# One line instead of the compiler's hundreds; the whole output goes to a log
# that is shown when the build fails.
log="$root/build/run-build.log"
mkdir -p "$root/build"
echo "run: building vidwin into build/ on $(nproc) cores (a first build takes about" \
     "1.5 minutes of processor time, 40 s on a busy 15-core machine; later ones seconds)" >&2
if ! "$root/scripts/build.sh" vidwin >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run: the build failed; its whole output is in $log" >&2
  exit 1
fi
vidwin="$root/build/vidwin/vidwin"
export CAPTURE_DRIVERS="${CAPTURE_DRIVERS:-synthetic}"
args=(/s 40 40 480 360 15)

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$vidwin" "${args[@]}"
fi

shot="${SCREENSHOT:-$root/build/vidwin-screenshot.png}"
. "$root/scripts/xvfb.sh"
start_private_xvfb 1024x768x24 || exit 1
"$vidwin" "${args[@]}" &
app=$!
trap 'kill $app $XVFB_PID 2>/dev/null; wait 2>/dev/null' EXIT
sleep "${SETTLE_SECONDS:-3}"
if ! kill -0 $app 2>/dev/null; then
  wait $app && status=0 || status=$?
  echo "run: vidwin ended early with status $status" >&2
  exit 1
fi
import -display "$DISPLAY" -window root "$shot"
echo "$shot"
