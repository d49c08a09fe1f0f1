#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and only
# those that are missing, so a second run costs one dpkg query and prints nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ make ccache pkg-config
  # the generators, the disc builder and the reference models of the diff tests
  python3 python3-numpy
  # the fuzz targets: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # platform layer
  libsdl2-dev libepoxy-dev
  # disc image compression
  zlib1g-dev liblzma-dev libzstd-dev libflac-dev
  # the disc tools the tests and the disc builder run
  xorriso mame-tools
  # the harness tests decode its video-memory, frame and audio dumps
  ffmpeg
  # the disc file dialogs, and the tests that answer real dialogs and boxes on
  # a virtual display; toml++ checks that written options files are TOML
  zenity xvfb xauth xdotool libtomlplusplus-dev
  # the window tests read the presented picture back with xwd
  x11-apps
  # HD images and model matching: PNG and WebP decoders, XXH3 hashes; the tests
  # make WebP files and reference hashes with the command-line tools
  libpng-dev libwebp-dev libxxhash-dev webp xxhash
  # the right-to-left text tests order and shape lines with the fribidi tool
  libfribidi-bin
)

# One query for all: a line "name ii" for each package dpkg knows and has installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx "$p ii *" <<<"$installed"; then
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
