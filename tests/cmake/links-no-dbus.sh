#!/usr/bin/env bash
# The plug-ins and the Standalone load the D-Bus library only when a screen reader
# runs, so none of them may name it among the libraries it needs at load time: a
# host without it must load them as before.
set -euo pipefail
status=0
for binary in "$@"; do
  [ -e "$binary" ] || { echo "$binary does not exist" >&2; exit 1; }
  if [ -d "$binary" ]; then
    files=$(find "$binary" -name '*.so' -type f)
  else
    files=$binary
  fi
  for f in $files; do
    if readelf -d "$f" | grep -q 'NEEDED.*libdbus'; then
      echo "$f needs libdbus at load time" >&2
      status=1
    else
      echo "$f: no libdbus"
    fi
  done
done
exit $status
