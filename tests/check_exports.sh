#!/usr/bin/env bash
# Compares the dynamic symbols that the engine library defines with the committed list.
# Usage: check_exports.sh LIBRARY LIST      (regenerate the list: scripts/update-exports.sh)
set -euo pipefail
lib="$1"
list="$2"
actual="$(nm -D --defined-only "$lib" | awk 'NF == 3 && $2 != "A" { print $3 }' | LC_ALL=C sort -u)"
if ! diff <(LC_ALL=C sort -u "$list") <(printf '%s\n' "$actual") >/tmp/dp-exports-diff.$$ 2>&1; then
  echo "The library's exports differ from $list ('<' listed only, '>' exported only):"
  sed 's/^/  /' /tmp/dp-exports-diff.$$ | grep -E '^  [<>]' | while read -r mark name; do
    echo "  $mark $name $(echo "$name" | c++filt)"
  done
  rm -f /tmp/dp-exports-diff.$$
  exit 1
fi
rm -f /tmp/dp-exports-diff.$$
echo "exports match $list ($(printf '%s\n' "$actual" | wc -l) symbols)"
