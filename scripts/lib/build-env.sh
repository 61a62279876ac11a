# Shared by the build scripts; sourced from the repository root.

# The compiler cache (on whenever ccache is installed, as the set-up installs it)
# reuses objects between checkouts in different folders: paths under the checkout
# are hashed relative to it, and no compile command holds the checkout's path.
# Depend mode takes the include files from the compiler's own dependency file, so
# a compile the cache has not seen is not preprocessed a second time just to be
# hashed (a tenth of a cold build).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_DEPEND=1

# Debian's hardening flags for a release build (stack protector, fortified
# functions, format checks, read-only relocations bound at load), as CMake
# arguments in the array release_flags. No debug information (-g): the package
# ships stripped binaries, and the build is faster without it.
debian_release_flags() {
  local without_debug='s/\(^\| \)-g\( \|$\)/ /g' cflags cxxflags ldflags
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cflags="$(dpkg-buildflags --get CFLAGS | sed -e "$without_debug") $(dpkg-buildflags --get CPPFLAGS)"
  cxxflags="$(dpkg-buildflags --get CXXFLAGS | sed -e "$without_debug") $(dpkg-buildflags --get CPPFLAGS)"
  ldflags="$(dpkg-buildflags --get LDFLAGS)"
  release_flags=(-DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags"
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags")
}

# What a user runs: the plug-in formats, the Standalone and the render tool of a
# configured tree, and the CLAP where it is built.
product_targets() {
  local tree=$1
  products=(Lumeto_VST3 Lumeto_LV2 Lumeto_Standalone lumeto-render)
  if cmake --build "$tree" --target help | grep -q '^Lumeto_CLAP:'; then
    products+=(Lumeto_CLAP)
  fi
}
