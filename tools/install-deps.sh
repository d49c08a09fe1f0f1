#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and only
# those that are missing, so a second run costs a dpkg query and nothing more.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ make ccache pkg-config python3 python3-numpy git
  clang llvm lld libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # platform layer
  libsdl2-dev libepoxy-dev
  # disc images and archives
  zlib1g-dev liblzma-dev libzstd-dev libflac-dev libminizip-dev libpng-dev
  # reference tools the tests cross-check against
  xorriso mame-tools
  # headless display for the renderer tests
  xvfb xauth libgl1-mesa-dri mesa-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or install them) and try again" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
