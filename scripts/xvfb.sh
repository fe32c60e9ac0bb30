# Sourced by the scripts that need a private X server:
#   start_private_xvfb WIDTHxHEIGHTxDEPTH
# starts Xvfb on a display number it picks itself (never the user's), waits
# up to 10 s for it to answer, exports DISPLAY and sets XVFB_PID, which the
# caller kills when done. Returns 1, with the server gone, if it did not start.
start_private_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fifo" 2>/dev/null &
  XVFB_PID=$!
  if ! read -r -t 10 number <"$fifo"; then
    rm -f "$fifo"
    kill "$XVFB_PID" 2>/dev/null
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}
