#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need. Quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-svg-dev qt6-image-formats-plugins
  libsqlite3-dev sqlite3
  libspdlog-dev libfmt-dev
  libvips-dev libvips-tools libheif-dev libraw-dev
  libfaiss-dev libopenblas0-openmp
  libxxhash-dev
  libcurl4-openssl-dev libssl-dev
  libglib2.0-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libcpp-httplib-dev
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  xvfb xauth
  libopencv-dnn-dev libopencv-imgproc-dev libopencv-core-dev
  python3-onnx python3-numpy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "[install-deps] installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "[install-deps] done"
