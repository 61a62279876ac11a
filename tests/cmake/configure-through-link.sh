#!/usr/bin/env bash
# A checkout reached through a symbolic link configures into a build tree that
# ninja then takes as up to date: no file the tree depends on may be named by a
# path that only exists when read through the link.
#   bash tests/cmake/configure-through-link.sh SOURCE_DIR [CMAKE OPTIONS...]
set -euo pipefail
source_dir=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-link.XXXXXX")
trap 'rm -rf "$work"' EXIT

ln -s "$source_dir" "$work/checkout"
cmake -S "$work/checkout" -B "$work/checkout-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMETO_BUILD_TESTS=OFF -DLUMETO_BUILD_BENCH=OFF "$@" > "$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; echo "FAIL: configuring through a link failed" >&2; exit 1; }
# Every file the tree's regeneration depends on must exist under the name ninja
# reads; one that does not (a "../" path collapsed through the link) keeps the
# manifest dirty, and ninja re-runs CMake until it gives up.
explained=$(ninja -C "$work/checkout-build" -d explain -n build.ninja 2>&1)
missing=$(grep "of phony edge with no inputs doesn't exist" <<<"$explained" | grep -v "VerifyGlobs.cmake_force" || true)
if [ -n "$missing" ]; then
  echo "$missing" >&2
  echo "FAIL: the tree configured through a link depends on files that do not exist; ninja would re-run CMake for ever" >&2
  exit 1
fi
echo "PASS: configured through a link, and every file the build depends on exists"
