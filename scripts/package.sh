#!/usr/bin/env bash
# Builds the Debian package lumeto_<version>_<arch>.deb into build-package/: a
# release build against JUCE 8 (from its release archive, as scripts/build-juce8.sh
# installs it), with Debian's hardening flags, packed by CPack, then checked by
# lintian. Where the JUCE 8 archive is missing it says so and builds against
# Debian's JUCE 7.0.5.
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

juce_args=()
archive=${LUMETO_JUCE8_ARCHIVE:-../shared/juce-8.0.12.tar.gz}
if [ -f "$archive" ] || [ -f build-juce8/juce-install/lib/cmake/JUCE-8.0.12/JUCEConfig.cmake ]; then
  bash scripts/install-juce8.sh
  juce_args=(-DJUCE_DIR="$PWD/build-juce8/juce-install/lib/cmake/JUCE-8.0.12")
  echo "--- packaging against JUCE 8.0.12 ---"
else
  echo "--- JUCE 8 archive not found at $archive: packaging against Debian's JUCE 7.0.5 (set LUMETO_JUCE8_ARCHIVE) ---"
fi

# Debian's hardening: stack protector, format checks, fortified functions,
# read-only relocations bound at load.
# No debug information (-g): the package ships stripped binaries and no debug
# symbols, and the build is faster without it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
without_debug() { sed -e 's/\(^\| \)-g\( \|$\)/ /g'; }
cflags="$(dpkg-buildflags --get CFLAGS | without_debug) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS | without_debug) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release "${juce_args[@]}" \
  -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build build-package -j "$(nproc)"
rm -f build-package/lumeto_*.deb
(cd build-package && cpack -G DEB)
package=$(ls build-package/lumeto_*.deb)

# CPack adds maintainer scripts that run ldconfig when a shared object sits one
# folder below /usr/lib, as the CLAP does in /usr/lib/clap. The plug-ins are not
# libraries on the loader's path, so the package is packed again without them.
unpacked=build-package/deb-root
rm -rf "$unpacked"
dpkg-deb --raw-extract "$package" "$unpacked"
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

# No error; every warning left has an override with its reason.
lintian --fail-on error,warning --display-info "$package"
