#!/usr/bin/env bash
# Builds Lumeto against JUCE 8 into build-juce8/lumeto. JUCE 8 itself is unpacked
# from its release archive (../shared/juce-8.0.12.tar.gz beside the repository, or
# the archive named by LUMETO_JUCE8_ARCHIVE) and installed into build-juce8/ once.
# Extra arguments go to CMake for the Lumeto build.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

bash scripts/install-juce8.sh
root=$PWD/build-juce8
config=$root/juce-install/lib/cmake/JUCE-8.0.12

cmake -S . -B "$root/lumeto" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$config" -DLUMETO_BUILD_BENCH=OFF "$@"
cmake --build "$root/lumeto" -j "$(nproc)"
