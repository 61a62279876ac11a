#!/usr/bin/env bash
# Starts the Standalone app on a private virtual X server and checks that its
# window appears and is painted (not one flat colour); saves a screenshot.
#   bash scripts/standalone-smoke.sh [APP] [SCREENSHOT]
# Every wait is bounded and the app and the X server are always stopped, so
# this can run unattended as a test.
set -euo pipefail

# Paths given are taken from where the script was called; the defaults from the
# repository root.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
app=${1:+$(absolute "$1")}
out=${2:+$(absolute "$2")}
cd "$(dirname "$0")/.."
app=${app:-build/Lumeto_artefacts/Release/Standalone/Lumeto}
out=${out:-build/standalone-screenshot.png}
title=Lumeto

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -x "$app" ] || fail "no executable at $app; build first with scripts/build.sh"

for tool in Xvfb xwininfo import convert; do
  if ! command -v "$tool" >/dev/null; then
    bash scripts/install-deps.sh xvfb x11-utils imagemagick
    break
  fi
done

work=$(mktemp -d /tmp/lumeto-smoke.XXXXXX)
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
# Should this script itself be killed outright (a test timeout), the kernel
# stops both children instead, through --pdeathsig below.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Picks the first free display from :99; a lock left by a dead server does not
# count, Xvfb clears it. If another server takes the display between the check
# and the start, ours exits and the next number is tried; the lock file holding
# our pid tells us the server that answers is ours.
display=""
for n in $(seq 99 140); do
  holder=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)
  if [ -n "$holder" ] && [ -d "/proc/$holder" ]; then continue; fi
  setpriv --pdeathsig KILL -- Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$xvfb_pid" ] &&
        DISPLAY=":$n" timeout 5 xwininfo -root >/dev/null 2>&1; then
      display=":$n"
      break
    fi
    sleep 0.1
  done
  [ -n "$display" ] && break
  stop "$xvfb_pid"
  xvfb_pid=""
done
[ -n "$display" ] || fail "could not start Xvfb on any display from :99 to :140"
export DISPLAY=$display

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

# The window's name is UTF-8, which xwininfo -name does not match, so it is
# looked up in the tree. Should a dialog share the name, the largest viewable
# top-level window of that name is the main one.
find_window() {
  local id best="" area best_area=0 about
  for id in $(timeout 10 xwininfo -root -children 2>/dev/null |
      sed -n "s/^ *\(0x[0-9a-f]*\) \"$title\": .*/\1/p"); do
    about=$(timeout 10 xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$about" || continue
    area=$(awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w * h }' <<<"$about")
    if [ "$area" -gt "$best_area" ]; then
      best=$id
      best_area=$area
    fi
  done
  [ -n "$best" ] && echo "$best"
}

window=""
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$app_pid" 2>/dev/null || { app_log; fail "the app exited before showing a window"; }
  window=$(find_window) && break
  window=""
  sleep 0.1
done
[ -n "$window" ] || {
  app_log
  timeout 10 xwininfo -root -children >&2 || true
  fail "no window named $title within 30 s"
}

info=$(timeout 10 xwininfo -id "$window")
field() { sed -n "s/^ *$1: *\(-\{0,1\}[0-9]*\).*/\1/p" <<<"$info"; }
x=$(field 'Absolute upper-left X')
y=$(field 'Absolute upper-left Y')
w=$(field 'Width')
h=$(field 'Height')
echo "Window $window \"$title\": ${w}x${h} at +${x}+${y} on $display"
if [ "$w" -lt 100 ] || [ "$h" -lt 100 ]; then fail "window is only ${w}x${h}"; fi

# Other top-level windows (say, an error dialog) are worth knowing about.
others=$(timeout 10 xwininfo -root -children |
  sed -n 's/^ *0x[0-9a-f]* \("[^"]*"\): .* \([0-9]*x[0-9]*+-*[0-9]*+-*[0-9]*\) .*/\1 \2/p' |
  grep -v "^\"$title\" ${w}x${h}+" || true)
[ -z "$others" ] || echo "Other windows: $(paste -sd ';' <<<"$others" | sed 's/;/; /g')"

# Standard deviation (0 to 1) and number of colours of a part of the screenshot;
# a window that was never painted, or painted one colour, gives 0 and 1.
# ImageMagick gives nan rather than 0 for some flat areas.
measure() {
  timeout 30 convert "$out" -crop "$1" +repage -format '%[fx:standard_deviation] %k' info: |
    awk '{ s = tolower($1) ~ /nan/ ? 0 : $1 + 0; printf "%.4f %d\n", s, $2 }'
}
painted() {
  awk -v s="$1" -v k="$2" 'BEGIN { exit !(s + 0 >= 0.002 && k + 0 >= 2) }'
}

# The lower half of the window is always the plug-in's editor (the wrapper's
# title and options bars sit on top), so it has to be painted too, not just the
# wrapper around it. The window may still be painting, so retry for a while: on a
# machine busy with other work the first paint can take seconds.
editor_h=$((h / 2 - 4))
editor_geometry="$((w - 8))x${editor_h}+$((x + 4))+$((y + h / 2))"
mkdir -p "$(dirname "$out")"
ok=""
sleep 0.5
paint_wait=30
deadline=$((SECONDS + paint_wait))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || { app_log; fail "the app exited after showing its window"; }
  timeout 30 import -window root "$out" || fail "could not take a screenshot"
  win=$(measure "${w}x${h}+${x}+${y}") || fail "could not measure $out"
  ed=$(measure "$editor_geometry") || fail "could not measure $out"
  read -r win_sd win_colours <<<"$win"
  read -r ed_sd ed_colours <<<"$ed"
  if painted "$win_sd" "$win_colours" && painted "$ed_sd" "$ed_colours"; then
    ok=1
    break
  fi
done
[ -n "$ok" ] || {
  app_log
  fail "window looks blank after $paint_wait s: std dev $win_sd with $win_colours colours," \
    "editor part std dev $ed_sd with $ed_colours colours; see $out"
}

# An interrupt asks the app to quit as a user would; it must end by itself with
# status 0 (a crash on the way out, a signal or a hang fails the run).
kill -INT "$app_pid"
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  app_log
  fail "the app did not quit within 10 s of an interrupt"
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
