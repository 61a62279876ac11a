#!/usr/bin/env bash
# Validates an LV2 bundle's Turtle files against the LV2 vocabularies installed
# with Debian's lv2-dev (lv2_validate, which needs sordi); fails on any error.
#   bash scripts/lv2-validate.sh path/to/Lumeto.lv2
set -euo pipefail
bundle=${1:?usage: lv2-validate.sh BUNDLE}
command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null ||
  bash "$(dirname "$0")/install-deps.sh" lv2-dev sordi

shopt -s nullglob
files=("$bundle"/*.ttl "$bundle"/presets/*.ttl)
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no .ttl files in $bundle" >&2; exit 1; }

status=0
report=$(lv2_validate "${files[@]}" 2>&1) || status=$?
echo "$report" | grep -v '^Skipping file' || true
if [ $status -ne 0 ] || ! echo "$report" | grep -q '^Found 0 errors'; then
  echo "FAIL: $bundle does not validate (lv2_validate exit status $status)" >&2
  exit 1
fi
