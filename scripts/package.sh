#!/usr/bin/env bash
# Builds the Debian source package and both binary packages with
# dpkg-buildpackage -us -uc (unsigned), from a copy of the tree in
# OUT/vidwin-huekeep-<version>/ (the tree itself stays clean). OUT (default
# build/deb) then holds the .dsc and its .tar.xz, vidwin_<version>_<arch>.deb,
# huekeep_<version>_<arch>.deb with their -dbgsym packages, the .buildinfo and
# the .changes. Prints the paths of the .dsc, the .changes and the .debs.
# The build's log goes to OUT/build.log. Needs what scripts/deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/deb}" && cd "${1:-$root/build/deb}" && pwd)
"$root/scripts/deps.sh"
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
tree=$out/vidwin-huekeep-$version
rm -rf "$tree"
# The last build's files, and no others.
find "$out" -maxdepth 1 -type f \( -name 'vidwin-huekeep_*' -o -name 'vidwin_*.deb' -o -name 'huekeep_*.deb' \
  -o -name 'vidwin-dbgsym_*.deb' -o -name 'huekeep-dbgsym_*.deb' \) -delete
"$root/scripts/copy-tree.sh" "$tree"
cd "$tree"
if ! dpkg-buildpackage -us -uc -j"$(nproc)" >"$out/build.log" 2>&1; then
  { grep -m 10 -e "error:" "$out/build.log"; tail -n 20 "$out/build.log"; } >&2
  echo "package: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
cd "$out"
rm -rf "$tree"
ls "$out"/*.dsc "$out"/*.changes "$out"/*.deb
