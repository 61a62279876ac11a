#!/usr/bin/env bash
# Installs JUCE 8 into build-juce8/juce-install once, from its release archive
# (../shared/juce-8.0.12.tar.gz beside the repository, or the archive named by
# LUMETO_JUCE8_ARCHIVE).
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

archive=${LUMETO_JUCE8_ARCHIVE:-../shared/juce-8.0.12.tar.gz}
version=8.0.12
root=$PWD/build-juce8
config=$root/juce-install/lib/cmake/JUCE-$version

if [ ! -f "$config/JUCEConfig.cmake" ]; then
  [ -f "$archive" ] || { echo "JUCE 8 archive not found at $archive (set LUMETO_JUCE8_ARCHIVE)" >&2; exit 1; }
  rm -rf "$root/JUCE-$version" "$root/juce-build"
  mkdir -p "$root"
  tar xzf "$archive" -C "$root"
  cmake -S "$root/JUCE-$version" -B "$root/juce-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$root/juce-install" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build "$root/juce-build" -j "$(nproc)"
  cmake --install "$root/juce-build" > /dev/null
fi
