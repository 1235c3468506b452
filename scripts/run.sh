#!/usr/bin/env bash
# Installs what is missing, builds, then runs the engine's command-line runner with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" >&2
runner="$build/tools/deruravad_cli"
if [ ! -x "$runner" ]; then
  echo "run.sh: the command-line runner is not built yet" >&2
  exit 1
fi
exec "$runner" "$@"
