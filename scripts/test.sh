#!/usr/bin/env bash
# Installs what is needed, builds Lumeto with its tests and the state fuzzer, and
# runs every test through CTest (the fuzzer replays its committed corpus, then runs
# a fixed number of inputs from a fixed seed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-fuzzer.sh
bash scripts/build.sh -DLUMETO_STATE_FUZZER="$PWD/build-fuzz/lumeto_state_fuzzer"
ctest --test-dir build --output-on-failure -j 2
