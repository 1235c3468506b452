#!/usr/bin/env bash
# Configures and builds the project into build/ (or $DP_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
jobs="${DP_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${DP_BUILD_TYPE:-Release}" "$@" >/dev/null
ninja -C "$build" -j "$jobs"
