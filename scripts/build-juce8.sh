#!/usr/bin/env bash
# Builds Lumeto against JUCE 8 into build-juce8/lumeto, with Debian's hardening
# flags: the tree the JUCE 8 tests run in is the one the Debian package is made
# from, so the tests check the binaries that ship. JUCE 8 itself is unpacked from
# its release archive (../shared/juce-8.0.12.tar.gz beside the repository, or the
# archive named by LUMETO_JUCE8_ARCHIVE) and installed into build-juce8/ once.
#   bash scripts/build-juce8.sh [--products] [CMAKE OPTIONS...]
# --products builds only what a user runs. The DSP library's own tests and the
# benchmarks are left to build/, as they include nothing of the framework.
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

products_only=false
args=()
for arg in "$@"; do
  if [ "$arg" = "--products" ]; then products_only=true; else args+=("$arg"); fi
done

bash scripts/install-juce8.sh
root=$PWD/build-juce8
config=$root/juce-install/lib/cmake/JUCE-8.0.12
debian_release_flags

cmake -S . -B "$root/lumeto" -G Ninja "${release_flags[@]}" -DJUCE_DIR="$config" \
  -DLUMETO_BUILD_BENCH=OFF -DLUMETO_BUILD_DSP_TESTS=OFF "${args[@]}"
if $products_only; then
  product_targets "$root/lumeto"
  cmake --build "$root/lumeto" -j "$(nproc)" --target "${products[@]}" lumeto_package_files
else
  cmake --build "$root/lumeto" -j "$(nproc)"
fi
