# Sourced by the whole-process benchmark scripts, which set $root first.
#   $vidwin, $counter         the built vidwin, and the frame counter that
#                             reads its frame numbers from the screen
#   require NAME TOOL...      ends the script unless each TOOL (a path, or a
#                             command name) is there, saying what to do
#   start_bench_display WxHxD a work folder ($work), a private Xvfb ($DISPLAY),
#                             and, at exit, every process in $pids ended and
#                             the folder gone
vidwin="$root/build/vidwin/vidwin"
counter="$root/build/bench/vidwin/frame_counter"

require() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    if [[ $tool == /* ]]; then
      [ -x "$tool" ] || { echo "$name: $tool is missing (build, and run scripts/deps.sh --bench)" >&2; exit 1; }
    else
      command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/deps.sh --bench)" >&2; exit 1; }
    fi
  done
}

start_bench_display() {
  work=$(mktemp -d)
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  . "$root/scripts/xvfb.sh"
  start_private_xvfb "$1" || exit 1
  pids+=("$XVFB_PID")
}
