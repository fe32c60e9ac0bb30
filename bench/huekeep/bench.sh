#!/usr/bin/env bash
# Whole-process time of a successful `huekeep 0` on a 1 MB 8-bit bitmap
# (1024 x 1024, 256 colours), uncompressed and as RLE8, against an empty C++
# program, side by side with hyperfine; prints the medians and their ratios to
# the empty program's (target: at most 2).
# Usage: bench/huekeep/bench.sh [build-dir]   (default: build)
# BEFORE=<other build dir> runs that build's huekeep in the same run too, on
# the same files, for a before-and-after comparison.
# The files go to a fresh folder in $TMPDIR (default /tmp); TMPDIR=/dev/shm
# measures on tmpfs, where replacing a file costs no flush.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
huekeep="$build/huekeep/huekeep"
empty="$build/bench/huekeep/empty_program"
for f in "$huekeep" "$empty"; do
  [ -x "$f" ] || { echo "bench: $f missing; build first (scripts/build.sh)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "bench: hyperfine missing (scripts/deps.sh --bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
w = h = 1024
table = b"".join(bytes((i, 255 - i, i * 7 % 256, 0)) for i in range(256))
def write(path, compression, pixels):
    off = 14 + 40 + len(table)
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, compression, len(pixels), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + header + table + pixels)
rows = [bytes((x + y) % 256 for x in range(w)) for y in range(h)]
write(sys.argv[1] + "/PIC.BMP", 0, b"".join(rows))
# RLE8 of the same picture: no two neighbours alike, so absolute runs of up
# to 255 pixels, as an encoder writes them; the file is as large.
codes = bytearray()
for row in rows:
    for at in range(0, w, 255):
        run = row[at:at + 255]
        codes += bytes((0, len(run))) + run + b"\0" * (len(run) % 2)
    codes += b"\0\0"
write(sys.argv[1] + "/RLE.BMP", 1, bytes(codes + b"\0\1"))
PY
cd "$work"
# Headless, as a script would run it (with a display the run is the same: Qt
# is not loaded). Writing a new palette file, and replacing one, which costs
# more on ext4 (renaming over a file flushes the new one's data first); the
# RLE8 bitmap replacing its palette file. With BEFORE, each huekeep case is
# followed by the other build's.
before=
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)/huekeep/huekeep
  [ -x "$before" ] || { echo "bench: $before missing" >&2; exit 1; }
fi
commands=(--prepare true --command-name "empty C++ program" "$empty")
add() {  # prepare, name, arguments
  commands+=(--prepare "$1" --command-name "$2" "$huekeep $3")
  [ -z "$before" ] || commands+=(--prepare "$1" --command-name "before: $2" "$before $3")
}
add "rm -f PIC.PAL" "huekeep 0 PIC.BMP, new PIC.PAL" "0 PIC.BMP"
add true "huekeep 0 PIC.BMP, replacing PIC.PAL" "0 PIC.BMP"
add true "huekeep 0 RLE.BMP (RLE8), replacing RLE.PAL" "0 RLE.BMP"
env -u DISPLAY -u WAYLAND_DISPLAY hyperfine -N --warmup 100 --runs "${RUNS:-1000}" \
  --export-json "$work/result.json" "${commands[@]}" >&2
for f in PIC.PAL RLE.PAL; do
  [ "$(stat -c %s $f)" = 1048 ] || { echo "bench: no palette file $f written" >&2; exit 1; }
done
cmp -s PIC.PAL RLE.PAL || { echo "bench: the two bitmaps gave different palettes" >&2; exit 1; }
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    print(f'{r["command"]}: median {r["median"] * 1e3:.3f} ms, {r["median"] / base:.2f} x')
print("target: at most 2 x")
PY
