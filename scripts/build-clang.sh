#!/usr/bin/env bash
# Configures a separate clang build of one sanitizer program (the plug-in's code and
# its own copy of JUCE, no plug-in formats, tests or benchmarks) and builds it.
#   bash scripts/build-clang.sh FOLDER TARGET [CMAKE OPTIONS...]
set -euo pipefail
cd -P "$(dirname "$0")/.."

folder=$1
target=$2
shift 2

. scripts/lib/build-env.sh

cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMETO_BUILD_PLUGIN=OFF -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF "$@"
cmake --build "$folder" -j "$(nproc)" --target "$target"
