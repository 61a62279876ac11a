#!/usr/bin/env bash
# Configures and builds (Release) into build/: everything, or with --products only
# what a user runs (the plug-in formats, the Standalone and the render tool).
# Other arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."

# Let ccache reuse objects between checkouts in different folders.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

products=false
args=()
for arg in "$@"; do
  if [ "$arg" = "--products" ]; then products=true; else args+=("$arg"); fi
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${args[@]}"
if $products; then
  targets=(Lumeto_VST3 Lumeto_LV2 Lumeto_Standalone lumeto-render)
  if cmake --build build --target help | grep -q '^Lumeto_CLAP:'; then
    targets+=(Lumeto_CLAP)
  fi
  cmake --build build -j "$(nproc)" --target "${targets[@]}"
else
  cmake --build build -j "$(nproc)"
fi
