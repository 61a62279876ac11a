#!/usr/bin/env bash
# The VST3 and the CLAP built for Windows, each loaded under Wine by our own small
# host built for Windows, play a file through a saved state byte for byte as the
# Linux plug-in of the same format plays it in the same host built for Linux, and
# as the Linux render tool plays it.
#   bash plugins-match-linux.sh LINUX_TESTED WINDOWS_TESTED
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

render=$(product "$linux_tested" render)
linux_host=$(product "$linux_tested" host-render)
windows_host=$(product "$windows_tested" host-render)
[ -n "$linux_host" ] && [ -n "$windows_host" ] || fail "a tree has no lumeto-host-render (it needs the CLAP's archive)"

expect 0 "$render" --seconds 3 --set Model=DPLUS --out input.wav
for model in STONE DPLUS BIPHA MF12; do
  expect 0 "$render" --set Model=$model --set Depth=80 --set Color=60 --set Spread=45 --set Speed=1.5 --state-out $model.state
  expect 0 "$render" --in input.wav --state-in $model.state --block 256 --out $model-render.wav
  for format in vst3 clap; do
    expect 0 "$linux_host" --$format "$(product "$linux_tested" $format)" --state $model.state \
      --in input.wav --out $model-linux-$format.wav --block 256
    expect 0 "$windows_host" --$format "$(product "$windows_tested" $format)" --state $model.state \
      --in input.wav --out $model-windows-$format.wav --block 256
    same $model-linux-$format.wav $model-windows-$format.wav "$model: the $format on Windows against the $format on Linux"
    same $model-render.wav $model-windows-$format.wav "$model: the $format on Windows against the render tool"
  done
done
echo "PASS: the Windows VST3 and CLAP play what the Linux ones and the render tool play, byte for byte"
