#!/usr/bin/env bash
# The objects built for a wider instruction set than the baseline (their source
# files are named ...Avx2) must not define a function that a baseline object
# defines too. The linker keeps one copy of such a function for every file that
# calls it, and if it kept the wide one, baseline code would run AVX2
# instructions on a processor without them.
#   bash tests/cmake/wide-objects-share-nothing.sh OBJECT...
# (CTest passes a target's object list as one argument, separated by ';'.)
set -euo pipefail
IFS=';' read -r -a objects <<<"$(IFS=';'; echo "$*")"
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-wide.XXXXXX")
trap 'rm -rf "$work"' EXIT

wide=()
for object in "${objects[@]}"; do
  case "$(basename "$object")" in
    *Avx2*) wide+=("$object") ;;
    *) nm --defined-only "$object" | awk '$2 ~ /^[TW]$/ { print $3 }' >>"$work/baseline" ;;
  esac
done
if [ "${#wide[@]}" -eq 0 ]; then
  echo "FAIL: none of the ${#objects[@]} objects given was built for AVX2" >&2
  exit 1
fi
sort -u -o "$work/baseline" "$work/baseline"

status=0
for object in "${wide[@]}"; do
  nm --defined-only "$object" | awk '$2 == "W" { print $3 }' | sort -u >"$work/wide"
  shared=$(comm -12 "$work/baseline" "$work/wide")
  if [ -n "$shared" ]; then
    echo "FAIL: $object defines functions that baseline objects define too:" >&2
    c++filt <<<"$shared" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "${#wide[@]} objects built for AVX2 share no function with the $((${#objects[@]} - ${#wide[@]})) others"
exit "$status"
