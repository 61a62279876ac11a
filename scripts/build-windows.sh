#!/usr/bin/env bash
# Builds Lumeto for Windows x64 on Linux with MinGW-w64 into build-windows/ (Release:
# the VST3, the CLAP, the Standalone and the render tool), against Debian's JUCE 7
# assembled for MinGW in the build tree, and packs them with the VST3 factory
# presets, the README (the whole user's guide) and the licence texts into
# build-windows/Lumeto-VERSION-windows-x64.zip.
# Other arguments go to CMake.
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

bash scripts/install-deps.sh
bash scripts/install-deps.sh --windows

# The JUCE 8 archive the image and codec libraries come from: beside the
# repository, or the one LUMETO_JUCE8_ARCHIVE names. The tests of this tree
# (scripts/test-windows.sh) compare it with the Linux tree in build/.
juce8=()
if [ -n "${LUMETO_JUCE8_ARCHIVE:-}" ]; then
  juce8=(-DLUMETO_JUCE8_ARCHIVE="$(realpath "$LUMETO_JUCE8_ARCHIVE")")
fi
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF -DLUMETO_LINUX_TREE="$PWD/build" "${juce8[@]}" "$@"
# The CLAP and the test host where the CLAP's archive is there (the host is
# built on its headers).
windows_products=(Lumeto_VST3 Lumeto_Standalone lumeto-render)
if cmake --build build-windows --target help | grep -q '^Lumeto_CLAP:'; then
  windows_products+=(Lumeto_CLAP lumeto-host-render)
fi
cmake --build build-windows -j "$(nproc)" --target "${windows_products[@]}"

# The VST3 factory preset files are data, the same on every system: written by the
# preset tool of the Linux tree in build/ (configured and built first where it is
# not yet).
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build -j "$(nproc)" --target lumeto-preset-files
rm -rf build-windows/vst3-presets
build/lumeto-preset-files --vst3 build-windows/vst3-presets

# The zip: the plug-ins, the Standalone and the render tool (stripped of their
# symbol tables), the VST3 factory presets, the README and the
# licence texts of everything compiled in.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
name=Lumeto-$version-windows-x64
artefacts=build-windows/Lumeto_artefacts/Release
stage=build-windows/zip/$name
rm -rf build-windows/zip "build-windows/$name.zip"
mkdir -p "$stage/VST3" "$stage/licences"
cp -r "$artefacts/VST3/Lumeto.vst3" "$stage/VST3/"
cp "$artefacts/Standalone/Lumeto.exe" build-windows/lumeto-render.exe "$stage/"
mkdir -p "$stage/VST3 Presets/Lumeto"
cp -r build-windows/vst3-presets "$stage/VST3 Presets/Lumeto/Lumeto"
binaries=("$stage/VST3/Lumeto.vst3/Contents/x86_64-win/Lumeto.vst3" "$stage/Lumeto.exe" "$stage/lumeto-render.exe")
if [ -f "$artefacts/CLAP/Lumeto.clap" ]; then
  mkdir -p "$stage/CLAP"
  cp "$artefacts/CLAP/Lumeto.clap" "$stage/CLAP/"
  binaries+=("$stage/CLAP/Lumeto.clap")
fi
x86_64-w64-mingw32-strip --strip-unneeded "${binaries[@]}"

# The whole user's guide: the Windows section points at the render tool's and
# the presets' sections, which a zip with that section alone would lack.
for section in "## The render tool" "## Factory presets" "## Windows"; do
  grep -qx "$section" README.md || { echo "README.md has no section '$section'" >&2; exit 1; }
done
cp README.md "$stage/README.md"
cp LICENSE "$stage/LICENSE.txt"

modules=build-windows/juce7-mingw/modules
clap=build-windows/clap-juce-extensions
licence() { [ -f "$2" ] || { echo "no licence text at $2" >&2; exit 1; }; cp "$2" "$stage/licences/$1.txt"; }
licence League-Spartan "$(sed -n 's/^LUMETO_FONT_LICENSE_FILE:FILEPATH=//p' build-windows/CMakeCache.txt)"
licence JUCE /usr/share/doc/juce-modules-source/copyright
licence VST3-SDK "$modules/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt"
if [ -f "$stage/CLAP/Lumeto.clap" ]; then
  licence clap-juce-extensions "$clap/LICENSE.md"
  licence CLAP "$clap/clap-libs/clap/LICENSE"
  licence clap-helpers "$clap/clap-libs/clap-helpers/LICENSE"
fi
licence libpng "$modules/juce_graphics/image_formats/pnglib/LICENSE"
licence libjpeg "$modules/juce_graphics/image_formats/jpglib/README"
licence FLAC "$modules/juce_audio_formats/codecs/flac/Flac Licence.txt"
licence Ogg-Vorbis "$modules/juce_audio_formats/codecs/oggvorbis/Ogg Vorbis Licence.txt"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence MinGW-w64-runtime /usr/share/doc/mingw-w64-common/copyright
licence GCC-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

(cd build-windows/zip && zip -q -r -X "../$name.zip" "$name")
echo "Built build-windows/$name.zip"
