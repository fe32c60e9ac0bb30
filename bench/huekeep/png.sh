#!/usr/bin/env bash
# A clipboard PNG of 8000 x 8000 indexed pixels through `huekeep 1`: whole
# runs on a private Xvfb with xclip as the owner, the median time (hyperfine)
# and the peak resident memory (GNU time) of each run. Two pictures: one
# colour (a 60 KB stream whose 64 MB of rows are all inflated) and noise (a
# stream as large as its rows, all of it sent over X). Then the reader alone
# on each, beside Pillow decoding it.
# Usage: bench/huekeep/png.sh [build-dir]   (default: build; RUNS, default 20)
# BEFORE=<other build dir> runs that build's huekeep in the same run too, on
# the same offers, for a before-and-after comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/common.sh"
build=$(cd "${1:-$root/build}" && pwd)
huekeep="$build/huekeep/huekeep"
before=
[ -z "${BEFORE:-}" ] || before=$(cd "$BEFORE" && pwd)/huekeep/huekeep
reader="$build/bench/huekeep/png_read"
require png.sh "$huekeep" "$reader" ${before:+"$before"} hyperfine xclip Xvfb /usr/bin/time
start_bench_display 640x480x24

/usr/bin/python3 - "$work" <<'PY'
import os, sys
from PIL import Image
palette = [v for i in range(256) for v in (i, 255 - i, i * 7 % 256)]
flat = Image.new("P", (8000, 8000))
flat.putpalette(palette)
flat.save(sys.argv[1] + "/flat.png")
noise = Image.frombytes("P", (8000, 8000), os.urandom(8000 * 8000))
noise.putpalette(palette)
noise.save(sys.argv[1] + "/noise.png", compress_level=1)
PY

# The reader alone, beside a whole decoder: Pillow decoding the same file
# (inflating and unfiltering every row into an image).
"$reader" "$work/flat.png" "$work/noise.png"
/usr/bin/python3 - "$work" <<'PY'
import sys, time
from PIL import Image
for name in ("flat.png", "noise.png"):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        Image.open(sys.argv[1] + "/" + name).load()
        times.append(time.perf_counter() - start)
    print(f"{sys.argv[1]}/{name}: Pillow's decode median {sorted(times)[2] * 1e3:.1f} ms")
PY

# The largest resident size of five runs, in MB.
peak() {
  local program=$1 most=0 kb i
  for i in 1 2 3 4 5; do
    /usr/bin/time -o "$work/peak" -f %M "$program" 1 "$work/CLIP" >/dev/null 2>&1
    kb=$(tail -n 1 "$work/peak")
    [ "$kb" -gt "$most" ] && most=$kb
  done
  echo "$((most / 1024)) MB"
}

for picture in flat noise; do
  xclip -quiet -selection clipboard -t image/png -i "$work/$picture.png" >/dev/null 2>&1 &
  owner=$!
  pids+=("$owner")
  for _ in $(seq 100); do
    xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1 && break
    sleep 0.1
  done
  echo "== $picture.png, $(($(stat -c %s "$work/$picture.png") / 1024)) KB" >&2
  commands=(--command-name "huekeep 1 ($picture)" "$huekeep 1 $work/CLIP")
  [ -z "$before" ] || commands+=(--command-name "before: huekeep 1 ($picture)" "$before 1 $work/CLIP")
  hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$work/$picture.json" "${commands[@]}" >&2
  [ "$(stat -c %s "$work/CLIP.PAL")" = 1048 ] || { echo "png.sh: no palette file written" >&2; exit 1; }
  /usr/bin/python3 - "$work/$picture.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f'{r["command"]}: median {r["median"] * 1e3:.0f} ms, {r["median"] / results[0]["median"]:.2f} x')
PY
  echo "huekeep 1 ($picture): peak $(peak "$huekeep")"
  [ -z "$before" ] || echo "before: huekeep 1 ($picture): peak $(peak "$before")"
  kill "$owner"
  wait "$owner" 2>/dev/null || true
done
