#!/usr/bin/env bash
# The render tool built for Windows, under Wine, writes what the Linux build writes,
# byte for byte: the demo through each of the four models, a file through a saved
# state with timed changes, FLAC and AIFF files, and the saved states themselves;
# and a state it saves comes back whole (saved, restored and saved again, it reads
# the same).
#   bash render-matches-linux.sh LINUX_TESTED WINDOWS_TESTED
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

lin=$(product "$linux_tested" render)
win=$(product "$windows_tested" render)

for model in STONE DPLUS BIPHA MF12; do
  settings=(--set Model=$model --set Depth=70 --set Spread=35 --seconds 3)
  expect 0 "$lin" "${settings[@]}" --out "linux-$model.wav"
  expect 0 "$win" "${settings[@]}" --out "windows-$model.wav"
  same "linux-$model.wav" "windows-$model.wav" "$model through the demo"
done

# A saved state, made on each system from the same settings, and read back.
settings=(--set Model=BIPHA --set Color=65 --set Sync=on --set Speed=1/8T)
expect 0 "$lin" "${settings[@]}" --state-out linux.state
expect 0 "$win" "${settings[@]}" --state-out windows.state
same linux.state windows.state "the saved state"
expect 0 "$win" --state-in windows.state --state-out windows-again.state
same windows.state windows-again.state "a state saved, restored and saved again"

# A file (MF12's render above) through the state, with a play head and timed
# changes, on each system; each reads the other's state.
timed=(--in linux-MF12.wav --bpm 128 --ppq 0 --playing --at 1.5 Model=MF12 --bypass 2.5 on)
expect 0 "$lin" --state-in windows.state "${timed[@]}" --out linux-state.wav
expect 0 "$win" --state-in linux.state "${timed[@]}" --out windows-state.wav
same linux-state.wav windows-state.wav "a file through a restored state with timed changes"
# FLAC and AIFF input: decoded by the framework's own codecs on Windows, by the
# system's libFLAC on Linux, to the same samples.
expect 0 sox linux-DPLUS.wav -b 24 input.flac
expect 0 sox linux-DPLUS.wav -b 16 input.aiff
for input in input.flac input.aiff; do
  expect 0 "$lin" --in $input --set Model=STONE --out linux-$input.wav
  expect 0 "$win" --in $input --set Model=STONE --out windows-$input.wav
  same linux-$input.wav windows-$input.wav "$input through STONE"
done
echo "PASS: the Windows render tool writes the Linux one's audio and states, byte for byte"
