#!/usr/bin/env bash
# Installs what is needed, builds Lumeto with its tests, the state fuzzer and the
# ThreadSanitizer stress run, and runs every test through CTest; then builds Lumeto
# for Windows and runs it under Wine against the Linux build (the Windows pass;
# --without-windows leaves it to scripts/test-windows.sh, run on its own); then
# builds and tests the same code against JUCE 8, and builds, installs, checks and
# removes the Debian package made from that JUCE 8 tree. Nothing in the run depends on chance
# or on the machine's speed: the fuzzer replays its committed corpus and then a
# fixed number of inputs from a fixed seed, the stress runs use fixed seeds and end
# on work done, and every wait is for a state. At the end it prints the wall time
# of each phase.
set -euo pipefail
cd -P "$(dirname "$0")/.."

windows_pass=true
for arg in "$@"; do
  case $arg in
    --without-windows) windows_pass=false ;;
    *) echo "usage: test.sh [--without-windows]" >&2; exit 2 ;;
  esac
done

# Each phase is timed; the times are printed at the end, also when a phase fails.
phase_names=()
phase_seconds=()
current=""
current_start=0
run_start=$SECONDS
phase() {
  current=$1
  current_start=$SECONDS
  echo "=== $current ==="
  shift
  "$@"
  phase_names+=("$current")
  phase_seconds+=($((SECONDS - current_start)))
  current=""
}
report_times() {
  local status=$? i
  echo
  echo "Wall time of each phase:"
  for i in "${!phase_names[@]}"; do
    printf '  %-44s %5d s\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
  done
  if [ -n "$current" ]; then
    printf '  %-44s %5d s (failed)\n' "$current" $((SECONDS - current_start))
  fi
  printf '  %-44s %5d s\n' "all" $((SECONDS - run_start))
  exit "$status"
}
trap report_times EXIT

run_tests() {
  cmake -DBUILD_TREE="$1" -P cmake/CheckTestTimeouts.cmake
  ctest --test-dir "$1" --output-on-failure -j 2
}

install_packages() {
  bash scripts/install-deps.sh
  # What the package's build and check use besides.
  bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils man-db
}

phase "Debian packages" install_packages
archive=${LUMETO_JUCE8_ARCHIVE:-../shared/juce-8.0.12.tar.gz}
phase "build: state fuzzer (clang, sanitizers)" bash scripts/build-fuzzer.sh
phase "build: stress under ThreadSanitizer" bash scripts/build-tsan.sh
phase "build: JUCE 7 tree (build/)" bash scripts/build.sh \
  -DLUMETO_STATE_FUZZER="$PWD/build-fuzz/lumeto_state_fuzzer" \
  -DLUMETO_STRESS_TSAN="$PWD/build-tsan/lumeto_stress_tsan"
phase "tests: JUCE 7" run_tests build

# Windows: cross-built with MinGW-w64 against Debian's JUCE 7 (with the image and
# codec libraries from the JUCE 8 archive), then run under Wine and compared with
# the Linux programs just tested.
if ! $windows_pass; then
  echo "--- the Windows pass is left out (--without-windows): run bash scripts/test-windows.sh for it ---"
elif [ -f "$archive" ]; then
  phase "Windows: MinGW-w64 and Wine packages" bash scripts/install-deps.sh --windows
  phase "build: Windows tree (build-windows/, zip)" bash scripts/build-windows.sh
  phase "tests: Windows under Wine" bash scripts/test-windows.sh --no-build
elif [ "${CI:-}" = "true" ]; then
  echo "JUCE 8 archive not found at $archive (the Windows build takes its image libraries from it)" >&2
  exit 1
else
  echo "--- JUCE 8 archive not found at $archive: the Windows pass is skipped (set LUMETO_JUCE8_ARCHIVE) ---"
fi

# JUCE 8 comes as a release archive beside the repository (CI always has it). Its
# tree takes the hosting programs of build/, which drive its plug-ins as they
# drive their own (the formats are binary interfaces).
if [ -f "$archive" ] || [ -d build-juce8/juce-install ]; then
  phase "JUCE 8 installed (build-juce8/)" bash scripts/install-juce8.sh
  phase "build: JUCE 8 tree (build-juce8/lumeto)" bash scripts/build-juce8.sh -DLUMETO_HOSTS_FROM="$PWD/build"
  phase "tests: JUCE 8" run_tests build-juce8/lumeto
elif [ "${CI:-}" = "true" ]; then
  echo "JUCE 8 archive not found at $archive" >&2
  exit 1
else
  echo "--- JUCE 8 archive not found at $archive: the JUCE 8 pass is skipped (set LUMETO_JUCE8_ARCHIVE) ---"
fi

# The Debian package: made from the tested JUCE 8 tree (against JUCE 7 where its
# archive is missing), checked by lintian, installed, met as a user and their hosts
# meet it, and removed.
phase "package: built and checked by lintian" bash scripts/package.sh
phase "package: installed, used and removed" \
  bash scripts/package-check.sh "$(ls build-package/lumeto_*.deb | head -n 1)" build
