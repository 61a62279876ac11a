#!/usr/bin/env bash
# Installs what is needed, builds Lumeto with its tests, the state fuzzer and the
# ThreadSanitizer stress run, and runs every test through CTest; then builds and
# tests the same code against JUCE 8, and builds, installs, checks and removes the
# Debian package. Nothing in the run depends on chance: the
# fuzzer replays its committed corpus and then a fixed number of inputs from a
# fixed seed, and the stress runs use fixed seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-fuzzer.sh
bash scripts/build-tsan.sh
bash scripts/build.sh -DLUMETO_STATE_FUZZER="$PWD/build-fuzz/lumeto_state_fuzzer" \
                      -DLUMETO_STRESS_TSAN="$PWD/build-tsan/lumeto_stress_tsan"
cmake -DBUILD_TREE=build -P cmake/CheckTestTimeouts.cmake
ctest --test-dir build --output-on-failure -j 2

# JUCE 8 comes as a release archive beside the repository (CI always has it).
archive=${LUMETO_JUCE8_ARCHIVE:-../shared/juce-8.0.12.tar.gz}
if [ -f "$archive" ] || [ -d build-juce8/juce-install ]; then
  echo "--- the same tests against JUCE 8 ---"
  bash scripts/build-juce8.sh
  cmake -DBUILD_TREE=build-juce8/lumeto -P cmake/CheckTestTimeouts.cmake
  ctest --test-dir build-juce8/lumeto --output-on-failure -j 2
elif [ "${CI:-}" = "true" ]; then
  echo "JUCE 8 archive not found at $archive" >&2
  exit 1
else
  echo "--- JUCE 8 archive not found at $archive: the JUCE 8 pass is skipped (set LUMETO_JUCE8_ARCHIVE) ---"
fi

# The Debian package: built (against JUCE 8 where its archive is), checked by
# lintian, installed, met as a user and their hosts meet it, and removed.
echo "--- the Debian package ---"
bash scripts/package.sh
bash scripts/package-check.sh "$(ls build-package/lumeto_*.deb | head -n 1)" build
