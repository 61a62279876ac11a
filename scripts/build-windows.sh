#!/usr/bin/env bash
# Builds Lumeto for Windows x64 on Linux with MinGW-w64 into build-windows/ (Release:
# the VST3, the CLAP, the Standalone and the render tool), against Debian's JUCE 7
# assembled for MinGW in the build tree, and packs them with the README's Windows
# section and the licence texts into build-windows/Lumeto-VERSION-windows-x64.zip.
# Other arguments go to CMake.
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

bash scripts/install-deps.sh
bash scripts/install-deps.sh "${windows_packages[@]}"

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF "$@"
windows_products=(Lumeto_VST3 Lumeto_CLAP Lumeto_Standalone lumeto-render)
cmake --build build-windows -j "$(nproc)" --target "${windows_products[@]}"
