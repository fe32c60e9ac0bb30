#!/usr/bin/env bash
# Builds the tree and runs the test command (scripts/test.sh) in a Debian 12
# chroot of another architecture, run under qemu-user through binfmt_misc:
# arm64 (little-endian, NEON) and s390x (big-endian) are the ones we check.
# The chroot is made with mmdebstrap the first time, from the Debian mirror
# apt's own sources name, with build-essential and what scripts/deps.sh
# installs; later runs reuse it, top it up and build incrementally.
# Needs root (mmdebstrap, chroot, mounts). Arguments after the architecture
# go to ctest, e.g. scripts/cross-test.sh s390x -R huekeep.
#   CROSS_CHROOTS  where the chroots live (default /var/tmp/vidwin-huekeep-chroots)
#   CROSS_JOBS     cores for the build and the tests (default 6: the machine is shared)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: cross-test.sh ARCH [ctest arguments...]   (ARCH: arm64, s390x, ...)}
shift
. "$root/scripts/chroot-lib.sh"
host_ready "$arch"
chroots=${CROSS_CHROOTS:-/var/tmp/vidwin-huekeep-chroots}
chroot_dir=$chroots/bookworm-$arch
jobs=${CROSS_JOBS:-6}
say() { echo "cross-test: $*" >&2; }

if [ ! -d "$chroot_dir" ]; then
  mapfile -t lines < <(debian_sources)
  include=$(printf '%s,' build-essential $("$root/scripts/deps.sh" --list))
  say "making the $arch chroot in $chroot_dir (a few minutes; about 1.3 GB)"
  mkdir -p "$chroots"
  rm -rf "$chroot_dir.new"
  start=$SECONDS
  mmdebstrap --arch="$arch" --variant=apt --components=main \
    --aptopt='APT::Install-Recommends "false"' --include="${include%,}" \
    bookworm "$chroot_dir.new" "${lines[@]}" >&2
  mv "$chroot_dir.new" "$chroot_dir"
  say "chroot made in $((SECONDS - start)) s"
fi

# The tree, synchronised with the last run's copy by content: a changed file
# gets a new time, so the build there (its build/ stays) rebuilds what it
# touches and nothing else.
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
"$root/scripts/copy-tree.sh" "$staging"
mkdir -p "$chroot_dir/src"
rsync -rlc --delete --exclude=/build "$staging/" "$chroot_dir/src/"

# What the tree needs and the chroot lacks (the network is still there).
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true
chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /src/scripts/deps.sh

# The build and the tests, in a mount namespace of their own (its mounts go
# with it) and a network namespace of their own: Xvfb's display numbers are
# then the chroot's alone. "/" is made a mount point, as the fault tests'
# private mounts need. nproc follows OMP_NUM_THREADS, so the scripts use
# $jobs cores.
say "building and testing on $arch with $jobs cores"
start=$SECONDS
status=0
unshare --mount --net --fork /bin/bash -euc '
  r=$1; shift
  mount --make-rprivate /
  mount --bind "$r" "$r"
  mount -t proc proc "$r/proc"
  mount --bind /dev "$r/dev"
  mount --bind /dev/pts "$r/dev/pts"
  mount -o bind,ro /sys "$r/sys"
  ip link set lo up
  exec chroot "$r" "$@"
' cross "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  OMP_NUM_THREADS="$jobs" \
  /bin/sh -c 'cd /src && exec ./scripts/test.sh "$@"' test "$@" || status=$?
say "$arch: the test command exited $status after $((SECONDS - start)) s"
exit "$status"
