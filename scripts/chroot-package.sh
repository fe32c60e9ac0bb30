#!/usr/bin/env bash
# Builds the source and binary packages in a clean Debian 12 chroot: a
# minimal build chroot (mmdebstrap's buildd variant) made afresh from the
# Debian mirror apt's own sources name, with only the build dependencies
# debian/control names (apt-get build-dep), then dpkg-buildpackage -us -uc on
# the unpacked source package that scripts/package.sh makes here. The chroot
# goes when the build ends. Then lintian --pedantic on what it built, and a
# comparison of its .debs with this machine's build of the same source.
# Another architecture runs under qemu-user, as for scripts/cross-test.sh.
# Needs root.
# Usage: scripts/chroot-package.sh [ARCH [OUT]]
#   ARCH  default: this machine's (dpkg --print-architecture)
#   OUT   default build/deb-chroot-ARCH: host/ holds this machine's build,
#         chroot/ the chroot's
#   CROSS_JOBS  cores for the build (default 6: the machine is shared)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-$(dpkg --print-architecture)}
out=$(mkdir -p "${2:-$root/build/deb-chroot-$arch}" && cd "${2:-$root/build/deb-chroot-$arch}" && pwd)
jobs=${CROSS_JOBS:-6}
. "$root/scripts/chroot-lib.sh"
host_ready "$arch"
say() { echo "chroot-package: $*" >&2; }

"$root/scripts/package.sh" "$out/host" >/dev/null
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
dsc=vidwin-huekeep_$version.dsc
mapfile -t lines < <(debian_sources)
rm -rf "$out/chroot"
mkdir -p "$out/chroot"
say "building $dsc in a clean $arch chroot"
start=$SECONDS
mmdebstrap --arch="$arch" --variant=buildd --components=main \
  --aptopt='APT::Install-Recommends "false"' \
  --customize-hook='mkdir "$1/build"' \
  --customize-hook="copy-in $out/host/$dsc $out/host/vidwin-huekeep_$version.tar.xz /build" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q /build/$dsc" \
  --customize-hook="chroot \"\$1\" sh -c 'cd /build && dpkg-source -x $dsc src && cd src && \
      env DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc >/build/build.log 2>&1 || \
      { grep -m 10 -e \"error:\" /build/build.log; tail -n 20 /build/build.log; exit 1; }'" \
  --customize-hook="sync-out /build $out/chroot" \
  bookworm /dev/null "${lines[@]}" >&2
rm -rf "$out/chroot/src"
say "built in $((SECONDS - start)) s; the log is $out/chroot/build.log"

changes=$out/chroot/vidwin-huekeep_${version}_$arch.changes
report=$(lintian --pedantic "$out/chroot/$dsc" "$changes" 2>/dev/null) || true
if [ -n "$report" ]; then
  echo "$report"
  say "lintian --pedantic reported the above"
  exit 1
fi
say "lintian --pedantic: nothing to report"
# The same source built here and in the chroot: the same bytes, unless the
# chroot's toolchain or libraries are other versions than this machine's.
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  for deb in "$out"/host/*.deb; do
    if cmp -s "$deb" "$out/chroot/$(basename "$deb")"; then
      say "$(basename "$deb"): the same bytes as this machine's build"
    else
      say "$(basename "$deb"): differs from this machine's build"
    fi
  done
fi
ls "$out"/chroot/*.dsc "$out"/chroot/*.changes "$out"/chroot/*.deb
