#!/usr/bin/env bash
# Whole-process time of a successful `huekeep 0` on a 1 MB 8-bit bitmap
# (1024 x 1024, 256 colours) against an empty C++ program, side by side with
# hyperfine; prints the medians and their ratios to the empty program's
# (target: at most 2).
# Usage: bench/huekeep/bench.sh [build-dir]   (default: build)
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
/usr/bin/python3 - "$work/PIC.BMP" <<'PY'
import struct, sys
w = h = 1024
table = b"".join(bytes((i, 255 - i, i * 7 % 256, 0)) for i in range(256))
pixels = bytes((x + y) % 256 for y in range(h) for x in range(w))
off = 14 + 40 + len(table)
header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + header + table + pixels)
PY
cd "$work"
# Headless, as a script would run it (with a display the run is the same: Qt
# is not loaded). Twice: writing a new palette file, and replacing one, which
# costs more on ext4 (renaming over a file flushes the new one's data first).
env -u DISPLAY -u WAYLAND_DISPLAY hyperfine -N --warmup 100 --runs "${RUNS:-1000}" \
  --export-json "$work/result.json" \
  --prepare true --command-name "empty C++ program" "$empty" \
  --prepare "rm -f PIC.PAL" --command-name "huekeep 0 PIC.BMP, new PIC.PAL" "$huekeep 0 PIC.BMP" \
  --prepare true --command-name "huekeep 0 PIC.BMP, replacing PIC.PAL" "$huekeep 0 PIC.BMP" >&2
[ "$(stat -c %s PIC.PAL)" = 1048 ] || { echo "bench: no palette file written" >&2; exit 1; }
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    print(f'{r["command"]}: median {r["median"] * 1e3:.3f} ms, {r["median"] / base:.2f} x')
print("target: at most 2 x")
PY
