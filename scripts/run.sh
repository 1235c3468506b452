#!/usr/bin/env bash
# Installs what is missing and builds. Without arguments it then starts the desktop program; with
# arguments it runs the engine's command-line runner with them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" >&2
if [ "$#" -eq 0 ]; then
  program="$build/app/program/zazired-uvadevive-ruzere"
  if [ ! -x "$program" ]; then
    echo "run.sh: the desktop program is not built yet" >&2
    exit 1
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display found; start the program with: xvfb-run scripts/run.sh" >&2
    exit 1
  fi
  exec "$program"
fi
runner="$build/tools/deruravad_cli"
if [ ! -x "$runner" ]; then
  echo "run.sh: the command-line runner is not built yet" >&2
  exit 1
fi
exec "$runner" "$@"
