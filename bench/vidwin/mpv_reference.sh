# Sourced by the benchmarks that compare with mpv:
#   start_mpv_reference FRAMES TIMEFILE [WIDTHxHEIGHT]
# starts, in the background on $DISPLAY, the mpv run vidwin is measured
# against: a lavfi test source of 400 x 300 at 15 fps with a drawtext date
# stamp, stretched to 640 x 480 (or the size given) at 0,0, for FRAMES
# frames, under /usr/bin/time writing "user system peak-KiB" to TIMEFILE.
# Sets MPV_PID.
start_mpv_reference() {
  /usr/bin/time -f '%U %S %M' -o "$2" \
    mpv --no-config --no-audio --no-border --geometry="${3:-640x480}+0+0" --no-keepaspect --vo=x11 \
    --really-quiet --frames="$1" \
    "av://lavfi:testsrc=size=400x300:rate=15,drawtext=text='%{localtime\:%d-%B-%Y  %H\\\\\:%M}':fontcolor=yellow:fontsize=13:x=0:y=0" &
  MPV_PID=$!
}
