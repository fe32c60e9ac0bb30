# Sourced by the scripts that build in a Debian 12 chroot (cross-test.sh,
# chroot-package.sh): the host's side of a chroot of any architecture, and
# the mirror to make it from. Needs root.

# Installs mmdebstrap and rsync and, for an architecture this machine does not run,
# qemu-user-static, and registers qemu with binfmt_misc. Sets `qemu` to
# qemu's name for the architecture (empty: none needed).
host_ready() {
  local arch=$1 p
  case $arch in
    arm64) qemu=aarch64 ;;
    armhf | armel) qemu=arm ;;
    ppc64el) qemu=ppc64le ;;
    "$(dpkg --print-architecture)") qemu= ;;
    i386) qemu= ;;
    *) qemu=$arch ;;
  esac
  [ "$(id -u)" -eq 0 ] || { echo "$(basename "$0"): run as root (mmdebstrap, chroot and mounts)" >&2; exit 1; }
  local wanted=(mmdebstrap rsync) missing=()
  # arch-test: mmdebstrap needs it for a foreign architecture, and it is only recommended.
  [ -z "$qemu" ] || wanted+=(qemu-user-static binfmt-support arch-test)
  for p in "${wanted[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$(basename "$0"): installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
  fi
  if [ -n "$qemu" ]; then
    [ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    update-binfmts --enable "qemu-$qemu" 2>/dev/null || true
    [ -e "/proc/sys/fs/binfmt_misc/qemu-$qemu" ] ||
      { echo "$(basename "$0"): qemu-$qemu is not registered with binfmt_misc" >&2; exit 1; }
  fi
}

# The Debian 12 suites from apt's own sources, one "deb URI SUITE main" line
# each: the same mirror every other package on this machine comes from.
debian_sources() {
  /usr/bin/python3 - /etc/apt/sources.list /etc/apt/sources.list.d/* <<'PY'
import re, sys
wanted = ("bookworm", "bookworm-updates", "bookworm-security")
found = {}
for path in sys.argv[1:]:
    try:
        text = open(path).read()
    except OSError:
        continue
    if path.endswith(".list"):
        for line in text.splitlines():
            words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
            if len(words) >= 3 and words[0] == "deb" and words[2] in wanted:
                found.setdefault(words[2], words[1])
    elif path.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = {}
            for line in stanza.splitlines():
                if ":" in line and not line.startswith((" ", "#")):
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.split()
            if "deb" not in fields.get("types", []) or fields.get("enabled", ["yes"])[0] == "no":
                continue
            for suite in fields.get("suites", []):
                if suite in wanted and fields.get("uris"):
                    found.setdefault(suite, fields["uris"][0])
if "bookworm" not in found:
    sys.exit("apt's sources name no Debian 12 (bookworm) mirror")
for suite in wanted:
    if suite in found:
        print(f"deb {found[suite]} {suite} main")
PY
}
