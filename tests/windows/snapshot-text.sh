#!/usr/bin/env bash
# The window as the Windows render tool draws it (--snapshot) has its text where
# the Linux one has it, at the same size: each text's bounding box (its pixels
# past a brightness threshold, or for the grey version on gold, past a saturation
# threshold) is the same within one pixel on every side. The typeface's outlines
# reach the two systems differently (Windows gives them as quadratic curves), so
# an edge pixel's coverage may cross the threshold on one side and not the other:
# one pixel, never more. Text drawn at another size or place moves its edges by
# several (at 0.62 of the size, COLOR's box shrinks from 38 to 24 pixels).
#   bash snapshot-text.sh LINUX_TESTED WINDOWS_TESTED
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

lin=$(product "$linux_tested" render)
win=$(product "$windows_tested" render)
settings=(--set Model=MF12 --set Depth=75 --seconds 2)
expect 0 "$lin" "${settings[@]}" --snapshot linux.png
expect 0 "$win" "${settings[@]}" --snapshot windows.png
cp linux.png windows.png "${LUMETO_WINDOWS_SNAPSHOTS:-$work}/" 2>/dev/null || true

# Text areas of the 900 x 350 window, each inside its control's frame: name,
# rectangle (width x height + left + top), how the text is picked out.
bright='-colorspace gray -threshold 50%'
grey='-colorspace HSL -channel G -separate +channel -negate -threshold 60%'
areas=(
  "version 36x16+152+16 grey"
  "STONE 60x20+268+60 bright" "DPLUS 60x20+370+60 bright" "BIPHA 60x20+472+60 bright" "MF12 46x16+580+62 bright"
  "COLOR 72x16+60+62 bright" "SPREAD 75x16+765+62 bright" "DEPTH 70x16+205+95 bright" "SPEED 72x16+620+95 bright"
  "Color-value 60x14+66+154 bright" "Spread-value 60x14+771+154 bright"
  "Depth-value 68x22+206+264 bright" "Speed-value 74x22+620+264 bright"
)

# box PICTURE AREA HOW: "left top right bottom" of the text in the area.
box() {
  local how=${!3}
  # shellcheck disable=SC2086
  convert "$1" -crop "$2" +repage $how -format '%@' info: 2>/dev/null |
    sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' |
    awk '{ print $1, $2, $1 + $3, $2 + $4 }'
}

problems=()
for area in "${areas[@]}"; do
  read -r name rect how <<<"$area"
  a=$(box linux.png "$rect" "$how")
  b=$(box windows.png "$rect" "$how")
  [ -n "$a" ] || fail "no text found in $name's area of the Linux picture"
  [ -n "$b" ] || { problems+=("$name: no text"); continue; }
  read -r al at ar ab <<<"$a"
  read -r bl bt br bb <<<"$b"
  echo "$name: Linux $al,$at to $ar,$ab; Windows $bl,$bt to $br,$bb"
  for pair in "$al $bl" "$at $bt" "$ar $br" "$ab $bb"; do
    read -r x y <<<"$pair"
    d=$((x - y))
    if [ "${d#-}" -gt 1 ]; then
      problems+=("$name: Linux $al,$at to $ar,$ab; Windows $bl,$bt to $br,$bb")
      break
    fi
  done
done
[ ${#problems[@]} -eq 0 ] || fail "text away from where the Linux picture has it: $(printf '%s; ' "${problems[@]}")"
echo "PASS: every text of the Windows picture is within a pixel of the Linux picture's"
