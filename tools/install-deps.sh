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
  # the language packs' zipped bundles, and the font their letter tests and
  # the Cyrillic letters' drawing script draw from
  libminizip-dev fonts-dejavu-core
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
  # the HD background packs' download and JSON records; their tests build
  # encrypted zip entries with the zip program
  libcurl4-openssl-dev libcjson-dev zip
  # the screenshot tests check the saved PNG files
  pngcheck
  # the right-to-left text tests order and shape lines with the fribidi tool
  libfribidi-bin
  # the overlay's text rasterizer, and the tools its tests compare it with
  libstb-dev python3-fonttools python3-freetype
  # the crash reporter unwinds the threads' stacks (never beside LLVM's
  # libunwind-14-dev, which conflicts); its tests read symbols and build ids
  # with addr2line, nm, readelf and objcopy
  libunwind-dev binutils
)
# npm fetches the overlay's font; a Node.js from elsewhere may bring its own npm
# (and conflict with Debian's), so it is only asked for when the command is missing.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

# One query for all: a line "name ii" for each package dpkg knows and has installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx "$p ii *" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run as root (or install them) and try again" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The overlay's font, compiled into the program (cmake/embedded_font.cmake reads
# it from this cache). Fetched once; a file whose checksum differs is never used.
FONT_PACKAGE=@expo-google-fonts/ibm-plex-sans@0.4.1
FONT_MEMBER=package/400Regular/IBMPlexSans_400Regular.ttf
FONT_SHA256=8685116dfbcfa639621631c4af0ad62e52ddeb9979acbec0007ccef2e4801a27
FONT_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/vorlane-nyra/fonts"
FONT_FILE="$FONT_DIR/IBMPlexSans_400Regular.ttf"
font_ok() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$FONT_SHA256" ]
}
if ! font_ok "$FONT_FILE"; then
  echo "install-deps: fetching the overlay font ($FONT_PACKAGE)"
  mkdir -p "$FONT_DIR"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$FONT_PACKAGE" >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work" "$FONT_MEMBER"
  if ! font_ok "$work/$FONT_MEMBER"; then
    echo "install-deps: the font from $FONT_PACKAGE has sha256" \
      "$(sha256sum "$work/$FONT_MEMBER" | cut -d' ' -f1), expected $FONT_SHA256" >&2
    exit 1
  fi
  mv "$work/$FONT_MEMBER" "$FONT_FILE"
fi

# The CJK letters of the language packs' test fixtures are drawn from the
# WenQuanYi 12-pixel bitmap font. Its Debian package is not installed: with
# its fonts registered, the X message boxes of the tests on the virtual
# display stop answering. The one file is taken out of the package into the
# same cache instead; a file whose checksum differs is never used.
CJK_FONT_PACKAGE=xfonts-wqy
CJK_FONT_MEMBER=usr/share/fonts/X11/misc/wenquanyi_9pt.pcf
CJK_FONT_SHA256=8d694df75b40aef460937ee30522282f7a3492df609a3eea0901f18851f4c0f7
CJK_FONT_FILE="$FONT_DIR/wenquanyi_9pt.pcf"
cjk_font_ok() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$CJK_FONT_SHA256" ]
}
if ! cjk_font_ok "$CJK_FONT_FILE"; then
  echo "install-deps: fetching the CJK test font ($CJK_FONT_PACKAGE)"
  mkdir -p "$FONT_DIR"
  cjk_work=$(mktemp -d)
  trap 'rm -rf "$cjk_work" ${work:+"$work"}' EXIT
  (cd "$cjk_work" && apt-get download -qq "$CJK_FONT_PACKAGE" 2>/dev/null ||
    { apt-get update -qq && apt-get download -qq "$CJK_FONT_PACKAGE"; })
  dpkg-deb -x "$cjk_work"/"$CJK_FONT_PACKAGE"_*.deb "$cjk_work/root"
  if ! cjk_font_ok "$cjk_work/root/$CJK_FONT_MEMBER"; then
    echo "install-deps: the font from $CJK_FONT_PACKAGE has sha256" \
      "$(sha256sum "$cjk_work/root/$CJK_FONT_MEMBER" | cut -d' ' -f1), expected $CJK_FONT_SHA256" >&2
    exit 1
  fi
  mv "$cjk_work/root/$CJK_FONT_MEMBER" "$CJK_FONT_FILE"
fi
