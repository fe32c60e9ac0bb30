#!/usr/bin/env bash
# Copies the source tree into DEST (made if missing), with the files' times:
# what git tracks plus the new files it does not ignore, or, in a tree without
# git, every file but the build folders and CI logs. The source package and
# the other-architecture builds start from this copy, never from a tree with
# a build in it.
# Usage: scripts/copy-tree.sh DEST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: copy-tree.sh DEST}
mkdir -p "$dest"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Deleted but not yet committed files are listed by git and missing here.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done
else
  find . -mindepth 1 \( -path './build*' -o -name '.git' -o -name 'ci-*.log' \) -prune -o \
       ! -type d -printf '%P\0'
fi | tar --null -T - -cf - | tar -C "$dest" -xpf -
