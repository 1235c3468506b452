#!/usr/bin/env bash
# Rewrites engine/exported_symbols.txt from the built engine library (after adding a DP_API export).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
nm -D --defined-only "$build/engine/libDeruravad.so" | awk 'NF == 3 && $2 != "A" { print $3 }' | LC_ALL=C sort -u \
  >"$root/engine/exported_symbols.txt"
echo "wrote $root/engine/exported_symbols.txt ($(wc -l <"$root/engine/exported_symbols.txt") symbols)"
