#!/usr/bin/env bash
# The Standalone built for Windows opens its window under Wine and paints it (the
# whole window and the editor in its lower part each more than one flat colour),
# then closes when asked as a user would (the close message, which Wine's taskkill
# sends) and exits with status 0. Every step waits for a state; one time limit
# guards against a hang.
#   bash standalone-window.sh LINUX_TESTED WINDOWS_TESTED [SCREENSHOT]
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

app=$(product "$windows_tested" standalone)
out=${3:-$work/standalone.png}
title=Lumeto
deadline=$((SECONDS + limit))
in_time() { [ "$SECONDS" -lt "$deadline" ]; }

# The settings it saves on closing, made anew (the prefix is kept between runs).
rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Lumeto/Lumeto.settings
setpriv --pdeathsig KILL -- wine "$app" >"$work/app.log" 2>&1 &
app_pid=$!
stop_app() {
  kill -KILL "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}
trap 'stop_app; rm -rf "$work"' EXIT
app_log() {
  echo "app output:" >&2
  grep -v '^ALSA lib' "$work/app.log" | tail -n 20 >&2 || true
}

# "ID WIDTH HEIGHT X Y" of the app's main window once it is mapped at the editor's
# size or larger.
find_window() {
  local id about w h x y
  for id in $(timeout 10 xwininfo -root -children 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$title\": .*/\1/p"); do
    about=$(timeout 10 xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$about" || continue
    read -r w h x y < <(awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print w, h, x, y }' <<<"$about")
    if [ "$w" -ge 900 ] && [ "$h" -ge 350 ]; then
      echo "$id $w $h $x $y"
      return 0
    fi
  done
  return 1
}

measure() {
  timeout 60 convert "$out" -crop "$1" +repage -format '%[fx:standard_deviation] %k' info: |
    awk '{ s = tolower($1) ~ /nan/ ? 0 : $1 + 0; printf "%.4f %d\n", s, $2 }'
}
painted() { awk -v s="$1" -v k="$2" 'BEGIN { exit !(s + 0 >= 0.002 && k + 0 >= 2) }'; }

ok=""
while in_time; do
  kill -0 "$app_pid" 2>/dev/null || { app_log; fail "the app exited before its window was painted"; }
  if window=$(find_window); then
    read -r id w h x y <<<"$window"
    timeout 60 import -window root "$out" || fail "could not take a screenshot"
    read -r win_sd win_colours < <(measure "${w}x${h}+${x}+${y}")
    read -r ed_sd ed_colours < <(measure "$((w - 8))x$((h / 2 - 4))+$((x + 4))+$((y + h / 2))")
    if painted "$win_sd" "$win_colours" && painted "$ed_sd" "$ed_colours"; then
      ok=1
      break
    fi
  fi
  sleep 0.2
done
[ -n "$ok" ] || { app_log; fail "no painted window named $title of at least 900x350 within $limit s"; }
echo "Window $id \"$title\": ${w}x${h}, painted (std dev $win_sd, $win_colours colours; editor $ed_sd, $ed_colours)"

expect 0 wine taskkill /im "$(basename "$app")"
while in_time && kill -0 "$app_pid" 2>/dev/null; do
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && { app_log; fail "the app did not close within $limit s of the start"; }
status=0
wait "$app_pid" || status=$?
[ "$status" -eq 0 ] || { app_log; fail "the app closed with status $status"; }

# It saved its settings on closing, where the README tells a user to look.
settings=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Lumeto/Lumeto.settings' | head -n 1)
[ -n "$settings" ] || fail "no settings saved in %APPDATA%\\Lumeto\\Lumeto.settings; saved: $(find "$WINEPREFIX/drive_c/users" -name '*.settings')"
grep -qF '`%APPDATA%\Lumeto\Lumeto.settings`' "$here/../../README.md" || fail "the README names another place for the settings"
echo "PASS: the Windows Standalone opens, paints its window, closes with status 0 and keeps its settings where the README says"
