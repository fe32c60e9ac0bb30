#!/usr/bin/env bash
# Installs what is missing and builds into build/ (Release unless BUILD_TYPE says otherwise)
# with every core: everything, or only the targets named (scripts/build.sh vidwin).
# WARNINGS_AS_ERRORS=ON fails on any compiler warning, as CI does; sanitize.sh and
# fuzz.sh take it too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
      -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
