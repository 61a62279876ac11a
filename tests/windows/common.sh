# Shared by the Windows pass's tests, to be sourced:
#   . tests/windows/common.sh LINUX_TESTED WINDOWS_TESTED
# The two lists name each tree's products (tested-products.txt). The tests run the
# Windows programs under Wine, in the prefix and on the X server that
# scripts/test-windows.sh sets up (WINEPREFIX, DISPLAY), and compare what they make
# with what the Linux programs make. Every program's ending is checked exactly; a
# time limit guards against a hang only.
set -euo pipefail

linux_tested=$1
windows_tested=$2
[ -f "$linux_tested" ] || { echo "FAIL: no list of the Linux tree's products at $linux_tested" >&2; exit 1; }
[ -f "$windows_tested" ] || { echo "FAIL: no list of the Windows tree's products at $windows_tested" >&2; exit 1; }
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no Wine prefix or X server: run the Windows pass through scripts/test-windows.sh" >&2
  exit 1
fi

# product LIST NAME: the path a tree's list gives for NAME.
product() { sed -n "s/^$2=//p" "$1"; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# expect STATUS PROGRAM [ARGS...]: runs the program (a Windows one through Wine)
# and fails unless it exits with exactly that status; its output is kept in
# $work/last.log. Wine passes the Windows program's exit code on.
limit=${LUMETO_WINDOWS_LIMIT:-240}
expect() {
  local want=$1 status=0
  shift
  case $1 in
    *.exe) timeout -k 10 "$limit" wine "$@" >"$work/last.log" 2>&1 || status=$? ;;
    *) timeout -k 10 "$limit" "$@" >"$work/last.log" 2>&1 || status=$? ;;
  esac
  if [ "$status" -ne "$want" ]; then
    echo "--- output of $*:" >&2
    tail -n 20 "$work/last.log" >&2
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      fail "$1 ran out of time ($limit s)"
    fi
    fail "$1 exited with status $status, not $want"
  fi
}

# same FILE_A FILE_B WHAT: the two files are equal byte for byte.
same() {
  cmp -s "$1" "$2" || fail "$3: $1 and $2 differ ($(cmp "$1" "$2" 2>&1 | head -n 1))"
}
