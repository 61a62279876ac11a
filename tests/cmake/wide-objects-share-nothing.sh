#!/usr/bin/env bash
# The objects built for a wider instruction set than the baseline (their source
# files are named ...Avx2) must not define a function that a baseline object
# defines too. The linker keeps one copy of such a function for every file that
# calls it, and if it kept the wide one, baseline code would run AVX2
# instructions on a processor without them. And every function such an object
# offers the others is named for AVX2 (its name ends in Avx2), to be called only
# once a baseline check has found AVX2: a check built into it (whether the
# processor has AVX2) could itself run AVX2 instructions before it answers.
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
for object in "${wide[@]}"; do
  # Global functions, by their names without arguments or namespaces.
  misnamed=$(nm --defined-only -C "$object" | awk '$2 == "T" { $1 = ""; $2 = ""; print }' |
    sed -e 's/^ *//' -e 's/(.*$//' -e 's/.*:://' | grep -v 'Avx2$' || true)
  if [ -n "$misnamed" ]; then
    echo "FAIL: $object offers functions not named for AVX2 (check for AVX2 in a baseline file, call these after):" >&2
    echo "$misnamed" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "${#wide[@]} objects built for AVX2 share no function with the $((${#objects[@]} - ${#wide[@]})) others, and offer only functions named for AVX2"
exit "$status"
