#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test, unit and end-to-end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
