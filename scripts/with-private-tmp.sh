#!/usr/bin/env bash
# Runs a command with a /tmp of its own, for programs that keep fixed names there:
# Audacity's scripting pipe is /tmp/audacity_script_pipe.{to,from}.UID, one pair
# for every Audacity of that user, so two runs side by side (two test trees, or
# a user's own Audacity) would read each other's replies. The command runs in a
# mount namespace of its own where /tmp is an empty folder; the X server's
# sockets and the X authority file are carried into it, so a command run
# through scripts/with-xvfb.sh keeps its display.
#   bash scripts/with-private-tmp.sh COMMAND [ARGS...]
# Where the system allows no namespace (a container without the right), the
# command runs under a lock instead, one at a time among the runs of this
# script, and says so.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-private-tmp.sh COMMAND [ARGS...]" >&2; exit 2; }

if [ -n "${LUMETO_PRIVATE_TMP:-}" ] && [ "${LUMETO_PRIVATE_TMP_STEP:-}" = inside ]; then
  private=$LUMETO_PRIVATE_TMP
  unset LUMETO_PRIVATE_TMP LUMETO_PRIVATE_TMP_STEP
  if [ -d /tmp/.X11-unix ]; then
    mkdir -p "$private/.X11-unix"
    mount --bind /tmp/.X11-unix "$private/.X11-unix"
  fi
  if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
    cp "$XAUTHORITY" "$private/xauthority"
    export XAUTHORITY=/tmp/xauthority
  fi
  mount --rbind "$private" /tmp
  export TMPDIR=/tmp
  exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then namespace=(unshare --mount); else namespace=(unshare --mount --map-root-user); fi
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "with-private-tmp.sh: no mount namespace allowed here; running under a lock in the shared /tmp" >&2
  exec flock /tmp/lumeto-private-tmp.lock "$@"
fi

private=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-tmp.XXXXXX")
trap 'rm -rf "$private"' EXIT
status=0
LUMETO_PRIVATE_TMP=$private LUMETO_PRIVATE_TMP_STEP=inside "${namespace[@]}" bash "$0" "$@" || status=$?
exit "$status"
