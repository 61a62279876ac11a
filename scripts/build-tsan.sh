#!/usr/bin/env bash
# Builds the processor stress run with ThreadSanitizer (clang) into build-tsan/. Run
# it longer than CTest does with, for example:
#   build-tsan/lumeto_stress_tsan --seconds 600 --seed 7
set -euo pipefail
cd -P "$(dirname "$0")/.."
bash scripts/build-clang.sh build-tsan lumeto_stress_tsan -DLUMETO_BUILD_TSAN=ON "$@"
