#!/usr/bin/env bash
# Formats the tree's C and C++ files with its own .clang-format (Debian 12's
# clang-format 14). --check changes nothing: it lists each place that differs
# and fails when there is one, as CI does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cd "$root"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format has them"
else
  clang-format-14 -i "${files[@]}"
fi
