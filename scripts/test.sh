#!/usr/bin/env bash
# Installs what is needed, builds Lumeto with its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j 2
