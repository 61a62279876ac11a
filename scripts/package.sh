#!/usr/bin/env bash
# Builds the Debian package lumeto_<version>_<arch>.deb into build-package/: the
# release build against JUCE 8 with Debian's hardening flags (the tree
# scripts/build-juce8.sh builds and the test command tests), packed by CPack, then
# checked by lintian. Where the JUCE 8 archive is missing it says so and builds a
# tree of its own against Debian's JUCE 7.0.5, with the same flags.
#   bash scripts/package.sh
set -euo pipefail
cd -P "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils
. scripts/lib/build-env.sh

archive=${LUMETO_JUCE8_ARCHIVE:-../shared/juce-8.0.12.tar.gz}
if [ -f "$archive" ] || [ -f build-juce8/juce-install/lib/cmake/JUCE-8.0.12/JUCEConfig.cmake ]; then
  echo "--- packaging against JUCE 8.0.12 ---"
  bash scripts/build-juce8.sh --products
  tree=build-juce8/lumeto
else
  echo "--- JUCE 8 archive not found at $archive: packaging against Debian's JUCE 7.0.5 (set LUMETO_JUCE8_ARCHIVE) ---"
  tree=build-package
  debian_release_flags
  cmake -S . -B "$tree" -G Ninja "${release_flags[@]}" -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF
  product_targets "$tree"
  cmake --build "$tree" -j "$(nproc)" --target "${products[@]}" lumeto_package_files
fi

mkdir -p build-package
rm -f build-package/lumeto_*.deb "$tree"/lumeto_*.deb
(cd "$tree" && cpack -G DEB)
built=$(ls "$tree"/lumeto_*.deb)
package=build-package/$(basename "$built")

# CPack adds maintainer scripts that run ldconfig when a shared object sits one
# folder below /usr/lib, as the CLAP does in /usr/lib/clap. The plug-ins are not
# libraries on the loader's path, so the package is packed again without them.
unpacked=build-package/deb-root
rm -rf "$unpacked"
dpkg-deb --raw-extract "$built" "$unpacked"
rm -f "$built"
for script in postinst postrm; do
  if [ -f "$unpacked/DEBIAN/$script" ]; then
    grep -q ldconfig "$unpacked/DEBIAN/$script" || { echo "unexpected $script in $package" >&2; exit 1; }
    rm "$unpacked/DEBIAN/$script"
  fi
done
dpkg-deb --root-owner-group -Zxz --build "$unpacked" "$package" > /dev/null
rm -rf "$unpacked"
echo "Built $PWD/$package"
dpkg-deb --info "$package"

# No error, no warning, and so no overrides.
lintian --fail-on error,warning --display-info "$package"
