#!/usr/bin/env bash
# Starts the Standalone app on a private virtual X server and checks that its
# window appears and is painted (not one flat colour); saves a screenshot.
#   bash scripts/standalone-smoke.sh [APP] [SCREENSHOT]
# Every step waits for a state, never for a fixed time; one time limit over the
# whole run (LUMETO_SMOKE_LIMIT seconds, default 240) only guards against a hang.
# The app and the X server are always stopped, so this can run unattended as a test.
set -euo pipefail

# Paths given are taken from where the script was called; the defaults from the
# repository root.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
app=${1:+$(absolute "$1")}
out=${2:+$(absolute "$2")}
cd -P "$(dirname "$0")/.."
app=${app:-build/Lumeto_artefacts/Release/Standalone/Lumeto}
out=${out:-build/standalone-screenshot.png}
title=Lumeto
# The editor's default size: the app's main window holds it, with the wrapper's
# bars around it.
editor_w=900
editor_h=350
limit=${LUMETO_SMOKE_LIMIT:-240}
deadline=$((SECONDS + limit))

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
in_time() { [ "$SECONDS" -lt "$deadline" ]; }

[ -x "$app" ] || fail "no executable at $app; build first with scripts/build.sh"

for tool in Xvfb xauth xwininfo xprop import convert; do
  if ! command -v "$tool" >/dev/null; then
    bash scripts/install-deps.sh xvfb xauth x11-utils imagemagick
    break
  fi
done

. scripts/lib/xvfb.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-smoke.XXXXXX")
xvfb_pid=""
app_pid=""

# Asks nicely first, so the app can save and close; kills it if it will not.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop "$app_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
# Should this script itself be killed outright (a test's time limit), the kernel
# stops both children instead, through --pdeathsig.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_xvfb "$work" 1280x800x24 || fail "could not start Xvfb"

# A fresh home, so no saved window position or audio settings get in the way.
# There is no sound card here: the app opens no device and says so in a bar
# inside its window, without a dialog.
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" setpriv --pdeathsig KILL -- "$app" >"$work/app.log" 2>&1 &
app_pid=$!

app_log() {
  if [ -s "$work/app.log" ]; then
    echo "app output:" >&2
    tail -n 20 "$work/app.log" >&2
  fi
}

# The app's main window is found by what it must be: a viewable top-level
# window of the app's own process, named Lumeto, at least the editor's size.
# (The framework maps other windows too, such as a small one at the corner.)
# Its name is UTF-8, which xwininfo -name does not match, so it is looked up in
# the tree. Prints "id width height x y".
find_window() {
  local id about pid w h
  for id in $(timeout 10 xwininfo -root -children 2>/dev/null |
      sed -n "s/^ *\(0x[0-9a-f]*\) \"$title\": .*/\1/p"); do
    pid=$(timeout 10 xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = \([0-9]*\)$/\1/p')
    [ "$pid" = "$app_pid" ] || continue
    about=$(timeout 10 xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$about" || continue
    read -r w h x y < <(awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        END { print w, h, x, y }' <<<"$about")
    if [ "$w" -ge "$editor_w" ] && [ "$h" -ge "$editor_h" ]; then
      echo "$id $w $h $x $y"
      return 0
    fi
  done
  return 1
}

# The window is taken once it reads the same on two polls in a row: mapped,
# placed and sized.
window="" previous=""
while in_time; do
  kill -0 "$app_pid" 2>/dev/null || { app_log; fail "the app exited before showing a window"; }
  current=$(find_window) || current=""
  if [ -n "$current" ] && [ "$current" = "$previous" ]; then
    window=$current
    break
  fi
  previous=$current
  sleep 0.1
done
[ -n "$window" ] || {
  app_log
  timeout 10 xwininfo -root -children >&2 || true
  fail "no steady window of the app named $title at least ${editor_w}x${editor_h} within $limit s"
}
read -r id w h x y <<<"$window"
echo "Window $id \"$title\": ${w}x${h} at +${x}+${y} on $DISPLAY"

# Other top-level windows (say, an error dialog) are worth knowing about.
others=$(timeout 10 xwininfo -root -children |
  sed -n 's/^ *0x[0-9a-f]* \("[^"]*"\): .* \([0-9]*x[0-9]*+-*[0-9]*+-*[0-9]*\) .*/\1 \2/p' |
  grep -v "^\"$title\" ${w}x${h}+" || true)
[ -z "$others" ] || echo "Other windows: $(paste -sd ';' <<<"$others" | sed 's/;/; /g')"

# Standard deviation (0 to 1) and number of colours of a part of the screenshot;
# a window that was never painted, or painted one colour, gives 0 and 1.
# ImageMagick gives nan rather than 0 for some flat areas.
measure() {
  timeout 60 convert "$out" -crop "$1" +repage -format '%[fx:standard_deviation] %k' info: |
    awk '{ s = tolower($1) ~ /nan/ ? 0 : $1 + 0; printf "%.4f %d\n", s, $2 }'
}
painted() {
  awk -v s="$1" -v k="$2" 'BEGIN { exit !(s + 0 >= 0.002 && k + 0 >= 2) }'
}

# The lower half of the window is always the plug-in's editor (the wrapper's
# title and options bars sit on top), so it has to be painted too, not just the
# wrapper around it. Screenshots are taken until both are painted: on a busy
# machine the first paint can take seconds. The window is looked up again for
# each, should it have moved.
mkdir -p "$(dirname "$out")"
ok=""
win_sd=0 win_colours=0 ed_sd=0 ed_colours=0
while in_time; do
  kill -0 "$app_pid" 2>/dev/null || { app_log; fail "the app exited after showing its window"; }
  current=$(find_window) || fail "the app's window went away"
  read -r id w h x y <<<"$current"
  editor_geometry="$((w - 8))x$((h / 2 - 4))+$((x + 4))+$((y + h / 2))"
  timeout 60 import -window root "$out" || fail "could not take a screenshot"
  win=$(measure "${w}x${h}+${x}+${y}") || fail "could not measure $out"
  ed=$(measure "$editor_geometry") || fail "could not measure $out"
  read -r win_sd win_colours <<<"$win"
  read -r ed_sd ed_colours <<<"$ed"
  if painted "$win_sd" "$win_colours" && painted "$ed_sd" "$ed_colours"; then
    ok=1
    break
  fi
  sleep 0.2
done
[ -n "$ok" ] || {
  app_log
  fail "window looks blank after $limit s: std dev $win_sd with $win_colours colours," \
    "editor part std dev $ed_sd with $ed_colours colours; see $out"
}

# An interrupt asks the app to quit as a user would; it must end by itself with
# status 0 (a crash on the way out, a signal or a hang fails the run).
kill -INT "$app_pid"
while in_time && kill -0 "$app_pid" 2>/dev/null; do
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  app_log
  fail "the app did not quit after an interrupt within $limit s of the start"
fi
status=0
wait "$app_pid" || status=$?
app_pid=""
if [ "$status" -gt 128 ]; then
  app_log
  fail "the app was ended by signal $((status - 128)) while quitting"
elif [ "$status" -ne 0 ]; then
  app_log
  fail "the app quit with status $status"
fi

echo "PASS: $title window ${w}x${h} at +${x}+${y} is painted" \
  "(std dev $win_sd, $win_colours colours; editor part $ed_sd, $ed_colours colours)" \
  "and quits cleanly; screenshot $out"
