#!/usr/bin/env bash
# Builds the Debian package from a Release build: build/deb/vidwin-huekeep_<version>_<arch>.deb,
# whose dependencies dpkg-shlibdeps computes from the binaries. Prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_TYPE=Release "$root/scripts/build.sh" >/dev/null
cpack -G DEB --config "$root/build/CPackConfig.cmake" -B "$root/build/deb" >/dev/null
ls "$root"/build/deb/*.deb
