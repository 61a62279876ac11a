#!/usr/bin/env bash
# The render tool's file handling on Windows, under Wine: names outside any code
# page in and out; an output that exists is replaced (Windows gives no inode, so
# files are told apart by the file index of an open handle); the input named again
# as an output, also in other letter case (Windows names ignore case), is refused
# as before and leaves it untouched; two new outputs whose names differ in case
# alone are refused too; so are a read-only output and one in a folder that does
# not exist. The VST3 factory presets read as on Linux.
#   bash render-files.sh LINUX_TESTED WINDOWS_TESTED
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

lin=$(product "$linux_tested" render)
win=$(product "$windows_tested" render)

# Greek, Japanese and a character beyond the 16-bit range (a surrogate pair in
# UTF-16) in every name.
input="in-Ωμέγα-音-🎛.wav"
output="out-出力-Ελλάδα-🎚.wav"
state="état-状態.state"
picture="фото-写真.png"
expect 0 "$lin" --seconds 2 --set Model=DPLUS --out "$input"
expect 0 "$win" --in "$input" --set Model=MF12 --set Depth=75 --out "$output" --state-out "$state" --snapshot "$picture"
[ -s "$output" ] && [ -s "$state" ] && [ -s "$picture" ] || fail "the outputs with Unicode names were not written"
expect 0 "$lin" --in "$input" --set Model=MF12 --set Depth=75 --out linux.wav --state-out linux.state
same linux.wav "$output" "the render between Unicode names"
same linux.state "$state" "the state saved under a Unicode name"
expect 0 "$win" --state-in "$state" --params
grep -q $'\tModel\tMODEL\tMF12\t' "$work/last.log" || fail "the state read from a Unicode name does not give MF12: $(cat "$work/last.log")"

# An output that exists is replaced with the new render, also beside an input.
expect 0 "$win" --seconds 1 --set Model=STONE --out again.wav
expect 0 "$win" --seconds 2 --set Model=BIPHA --out again.wav
expect 0 "$lin" --seconds 2 --set Model=BIPHA --out linux-again.wav
same linux-again.wav again.wav "an existing output replaced"
expect 0 "$win" --in "$input" --set Model=MF12 --set Depth=75 --out again.wav
same linux.wav again.wav "an existing output replaced by a render of an input"
expect 0 "$win" --in "$input" --set Model=MF12 --set Depth=75 --out "$output"
same linux.wav "$output" "an existing output with a Unicode name replaced by a render of an input"
expect 0 "$win" --seconds 2 --set Model=BIPHA --out again.wav
expect 0 "$win" --set Model=STONE --state-out again.state
expect 0 "$win" --set Model=MF12 --state-out again.state
expect 0 "$win" --state-in again.state --params
grep -q $'\tModel\tMODEL\tMF12\t' "$work/last.log" || fail "an existing state file was not replaced"

# The input named again as an output, as given and in capitals, is refused.
cp "$input" before.wav
for name in "$input" "IN-ΩΜΈΓΑ-音-🎛.WAV"; do
  expect 2 "$win" --in "$input" --out "$name"
  grep -q "names the same file as --in" "$work/last.log" || fail "the refusal of '$name' says: $(cat "$work/last.log")"
  same before.wav "$input" "the input after a refused render"
done
expect 2 "$win" --state-in "$state" --state-out "$state"
grep -q "names the same file as --state-in" "$work/last.log" || fail "the refusal says: $(cat "$work/last.log")"

# Two new outputs whose names differ only in letter case, or by the dot that
# Windows drops from the end of a name, are one file on Windows: refused before
# anything is written, as the second would replace the first.
for pair in "take.wav TAKE.WAV" "запись-Ω.wav ЗАПИСЬ-ω.WAV" "mix.wav mix.wav."; do
  read -r audio state <<<"$pair"
  expect 2 "$win" --seconds 1 --out "$audio" --state-out "$state"
  grep -q "names the same file as --out" "$work/last.log" || fail "'$audio' and '$state' as outputs give: $(cat "$work/last.log")"
  [ ! -e "$audio" ] && [ ! -e "$state" ] || fail "a refused render wrote '$audio' or '$state'"
done

# An output in a folder that does not exist is refused, saying so.
expect 1 "$win" --seconds 1 --out "no-such-folder/out.wav"
grep -q "no such folder" "$work/last.log" || fail "an output in a missing folder is refused saying: $(cat "$work/last.log")"

# A read-only output is refused and left as it was (the DOS read-only flag,
# which Wine keeps as the file's write permission).
cp again.wav locked.wav
chmod a-w locked.wav
expect 1 "$win" --seconds 1 --out locked.wav
grep -q "read-only" "$work/last.log" || fail "the read-only output's refusal says: $(cat "$work/last.log")"
same again.wav locked.wav "a read-only output after a refused render"
# An input's format is read from its contents, whatever its name says; a header
# whose fields disagree is refused naming what is wrong; '-' names no file.
cp "$input" no-extension
expect 0 "$win" --in no-extension --set Model=MF12 --set Depth=75 --out from-contents.wav
same linux.wav from-contents.wav "the render of a WAV input without an extension"
cp "$input" wrong-frame-bytes.wav
printf '\x06' | dd of=wrong-frame-bytes.wav bs=1 seek=32 conv=notrunc status=none
expect 1 "$win" --in wrong-frame-bytes.wav --out never.wav
grep -q "frames of 6 bytes" "$work/last.log" || fail "a WAV header that disagrees is refused saying: $(cat "$work/last.log")"
expect 2 "$win" --seconds 1 --out -
[ ! -e - ] && [ ! -e never.wav ] || fail "a refused render left a file"

# The zip's VST3 factory presets: each one, read on Windows, gives the state it
# gives on Linux.
presets=$(product "$windows_tested" vst3-presets)
count=0
for preset in "$presets"/*.vstpreset; do
  [ -f "$preset" ] || continue
  expect 0 "$win" --state-in "$preset" --state-out windows-preset.state
  expect 0 "$lin" --state-in "$preset" --state-out linux-preset.state
  same linux-preset.state windows-preset.state "the state of $(basename "$preset")"
  count=$((count + 1))
done
[ "$count" -eq 12 ] || fail "$count VST3 factory presets in $presets, not 12"
echo "PASS: Unicode names, replaced outputs and refused ones behave on Windows as on Linux, and the presets read alike"
