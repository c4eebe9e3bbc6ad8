#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, run and test.
# Safe to run again: apt skips what is already there. Waits for the apt lock
# instead of failing when another install is running.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config ninja-build
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libsqlite3-dev sqlite3 nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev
  libhpdf-dev zlib1g-dev libxlsxwriter-dev libutf8proc-dev
  libcups2-dev libcairo2-dev libqrencode-dev
  # text shaping of the PDF printouts: HarfBuzz, bidirectional order, font lookup, script fonts
  libharfbuzz-dev libfribidi-dev libfontconfig-dev fonts-noto-core
  # line breaking of the PDF printouts (UAX #14)
  libunibreak-dev
  # pad printing on Linux: text laid out, shaped and given fallback fonts by Pango;
  # pictographs drawn as outlines (the PDF printouts' emoji too)
  libpango1.0-dev fonts-symbola
  # web-view shell
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libqt6svg6
  libgl1-mesa-dri libglx-mesa0 libgl-dev libegl-dev
  fonts-dejavu-core fonts-liberation fonts-noto-color-emoji
  # the service's pages trusted by registrable domain: the public suffix list
  libpsl-dev publicsuffix
  # stand-in booking service
  libcpp-httplib-dev libssl-dev openssl
  # end-to-end and printout checks
  xvfb xauth x11-utils xdotool imagemagick python3-xlib iproute2 util-linux
  cups cups-client cups-bsd cups-filters printer-driver-cups-pdf ghostscript
  poppler-utils python3-openpyxl unzip zbar-tools
  # the desk's printouts opened with the system's viewer (xdg-open)
  xdg-utils
  # the Windows pad-printing device, cross-built and run under wine
  g++-mingw-w64-x86-64-posix wine64
  # the register shared by several desks: libpq, and a PostgreSQL 15 server for its tests
  libpq-dev postgresql-15
  # the core compiled with Clang as well; the Windows installer
  clang nsis
  # the Windows stage: libraries cross-built from Debian's source packages (scripts/windows/deps.sh)
  libz-mingw-w64-dev dpkg-dev meson tcl bzip2 xz-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js drives the page over the DevTools protocol in end-to-end tests;
# machines that already carry a Node.js of their own keep it.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${APT_OPTS[@]}" update -q
$SUDO apt-get "${APT_OPTS[@]}" install -y -q --no-install-recommends "${missing[@]}"
