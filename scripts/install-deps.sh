#!/usr/bin/env bash
# Installs the Debian packages Lumeto needs to build, test and render; only what is missing.
# Given package names, installs those instead (the artwork generator uses this);
# with --windows, what the Windows build and its pass under Wine need.
set -euo pipefail

default_packages=(
  build-essential cmake ninja-build pkg-config ccache patch
  juce-modules-source
  libgtest-dev libgmock-dev libbenchmark-dev libxsimd-dev
  clang libclang-rt-14-dev
  fonts-league-spartan
  lilv-utils liblilv-dev lv2-dev sordi
  locales sox time
  xvfb xauth x11-utils imagemagick libxtst-dev openbox libgtk-3-dev
  libsoftware-license-perl
  audacity jalv jackd2 libjack-jackd2-dev
  ardour python3
  # The screen-reader tests (tests/reader, and the bus tests' private bus): a
  # session bus, the accessibility bus and its registry, the AT-SPI client for
  # Debian's Python, Orca speaking through speech-dispatcher (into a file, through
  # libao), keys through XTest, and a GTK 3 host for the LV2 (jalv) on a JACK
  # server with no sound card.
  dbus dbus-x11 at-spi2-core gir1.2-atspi-2.0 gir1.2-gtk-3.0 python3-gi python3-pyatspi
  orca speech-dispatcher speech-dispatcher-audio-plugins libao4 xdotool
)

# The Windows build on Linux (scripts/build-windows.sh): the MinGW-w64 compilers
# with the POSIX thread model, their zlib, and zip; its pass runs it under Wine.
windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev zip
  wine64 wine
)

if [ "${1:-}" = "--windows" ]; then
  packages=("${windows_packages[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=("${default_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  # Another install may hold the package manager's lock for a while (an unattended
  # upgrade, a second set-up): wait for it rather than fail.
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
