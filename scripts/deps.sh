#!/usr/bin/env bash
# Installs what building, testing and running need, from Debian 12's packages.
# As root it runs apt-get; otherwise it prints the one command to run. Quick
# when everything is there: it only asks dpkg. --list prints the packages, one
# a line, and installs nothing (scripts/cross-test.sh puts them in its chroot).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev fontconfig
  libv4l-dev libturbojpeg0-dev libyuv-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libx11-dev libxcb1-dev libxcb-shm0-dev libxcb-render0-dev libxcb-render-util0-dev
  xvfb xclip xdotool x11-utils xauth
  fonts-dejavu-core
  imagemagick python3-pil time
  clang libclang-rt-14-dev clang-format-14
  dpkg-dev debhelper file lintian
)
[ "${1:-}" = "--bench" ] && packages+=(hyperfine mpv ffmpeg)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
else
  echo "deps: missing packages; run as root:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
