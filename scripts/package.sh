#!/usr/bin/env bash
# Builds the Debian packages from a Release build, one per program:
# build/deb/vidwin_<version>_<arch>.deb and build/deb/huekeep_<version>_<arch>.deb,
# each with the dependencies dpkg-shlibdeps computes from its own binaries.
# Prints their paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_TYPE=Release "$root/scripts/build.sh" >/dev/null
rm -f "$root"/build/deb/*.deb
cpack -G DEB --config "$root/build/CPackConfig.cmake" -B "$root/build/deb" >/dev/null
ls "$root"/build/deb/*.deb
