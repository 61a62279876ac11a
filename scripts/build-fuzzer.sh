#!/usr/bin/env bash
# Builds the state fuzzer (clang, libFuzzer, address and undefined-behaviour
# sanitizers) into build-fuzz/. Run it longer than CTest does with, for example:
#   mkdir -p build-fuzz/corpus && build-fuzz/lumeto_state_fuzzer -max_total_time=3600 build-fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."

# Let ccache reuse objects between checkouts in different folders.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMETO_BUILD_PLUGIN=OFF -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF -DLUMETO_BUILD_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)" --target lumeto_state_fuzzer
