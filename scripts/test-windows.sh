#!/usr/bin/env bash
# The Windows pass: builds the Windows tree (scripts/build-windows.sh; not with
# --no-build, as the test command has just built it), then runs its tests through
# CTest: the Windows programs under Wine, headless, compared with the Linux tree's
# in build/ (built first where it is missing). Wine runs in a prefix of its own in
# the build tree (build-windows/wine), on a private virtual X server, so nothing of
# the user's Wine or display is touched.
set -euo pipefail
cd -P "$(dirname "$0")/.."
. scripts/lib/build-env.sh

bash scripts/install-deps.sh --windows
bash scripts/install-deps.sh xvfb xauth x11-utils imagemagick
if [ "${1:-}" != "--no-build" ]; then
  bash scripts/build-windows.sh
fi

# What the Windows programs are compared with.
if [ ! -f build/tested-products.txt ]; then
  bash scripts/build.sh --products
fi
cmake --build build --target lumeto-render lumeto-host-render Lumeto_VST3 Lumeto_CLAP

. scripts/lib/xvfb.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-wine.XXXXXX")
xvfb_pid=""
export WINEPREFIX="$PWD/build-windows/wine"
export WINEDEBUG=-all
# No Mono or Gecko installer offered: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_xvfb "$work" 1280x800x24
# The prefix is made once and then kept; wineboot returns once it is ready, and
# wineserver -w once every program of the session has ended.
timeout 600 wineboot -i
timeout 600 wineserver -w
echo "Wine $(wine --version 2>/dev/null) in $WINEPREFIX on $DISPLAY"
# One server for the whole pass, kept until the end, so no test waits for a new one.
wineserver -p

cmake -DBUILD_TREE=build-windows -P cmake/CheckTestTimeouts.cmake
ctest --test-dir build-windows --output-on-failure
