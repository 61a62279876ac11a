#!/usr/bin/env bash
# Builds the state fuzzer (clang, libFuzzer, address and undefined-behaviour
# sanitizers) into build-fuzz/. The open-ended campaign is in the README.
set -euo pipefail
cd -P "$(dirname "$0")/.."
bash scripts/build-clang.sh build-fuzz lumeto_state_fuzzer -DLUMETO_BUILD_FUZZ=ON "$@"
