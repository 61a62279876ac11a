#!/usr/bin/env bash
# Configures and builds (Release) into build/: everything, or with --products only
# what a user runs (the plug-in formats, the Standalone and the render tool).
# Other arguments go to CMake.
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

products_only=false
args=()
for arg in "$@"; do
  if [ "$arg" = "--products" ]; then products_only=true; else args+=("$arg"); fi
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${args[@]}"
if $products_only; then
  product_targets build
  cmake --build build -j "$(nproc)" --target "${products[@]}"
else
  cmake --build build -j "$(nproc)"
fi
