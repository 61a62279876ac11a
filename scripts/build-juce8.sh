#!/usr/bin/env bash
# Builds Lumeto against JUCE 8 into build-juce8/lumeto. JUCE 8 itself is unpacked
# from its release archive (../shared/juce-8.0.12.tar.gz beside the repository, or
# the archive named by LUMETO_JUCE8_ARCHIVE) and installed into build-juce8/ once.
# Extra arguments go to CMake for the Lumeto build.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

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

cmake -S . -B "$root/lumeto" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$config" -DLUMETO_BUILD_BENCH=OFF "$@"
cmake --build "$root/lumeto" -j "$(nproc)"
