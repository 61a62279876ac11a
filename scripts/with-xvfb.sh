#!/usr/bin/env bash
# Runs a command on a private virtual X server with a 24-bit screen and returns its
# exit status; the server is stopped afterwards.
#   bash scripts/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

[ $# -gt 0 ] || { echo "usage: with-xvfb.sh COMMAND [ARGS...]" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-xvfb.XXXXXX")
xvfb_pid=""
command_pid=""
cleanup() {
  [ -z "$command_pid" ] || kill -KILL "$command_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_xvfb "$work" 1920x1080x24
# The command dies with this script, should a test's time limit end it outright.
setpriv --pdeathsig KILL -- "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
