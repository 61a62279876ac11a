#!/usr/bin/env bash
# Rewrites the pictures in docs/: a spectrogram of the demo through each phaser
# model and of the dry demo (docs/spectrogram-NAME.png), so the sweep of each
# model can be seen, and the README's picture of the window (docs/lumeto.png).
# Uses the renders of scripts/run.sh in out/; renders any that are missing.
set -euo pipefail
cd -P "$(dirname "$0")/.."

if ! command -v sox >/dev/null; then
  bash scripts/install-deps.sh sox
fi

render=build/lumeto-render
if [ ! -x "$render" ]; then
  echo "error: $render is missing; build first with scripts/build.sh" >&2
  exit 1
fi

mkdir -p out docs

# The dry demo is not written by run.sh; it is cheap, so always render it fresh.
"$render" --set On=off --out out/demo-dry.wav

# Mono mix, resampled to 24 kHz: the notches live below 12 kHz, so this spends
# the 257 rows where they are. -10 to -80 dBFS keeps the notches dark against
# the chords without washing out the quiet top. -q 32 keeps each file small.
# -R makes sox repeatable and the PNG carries no date or path, so the pictures
# only change when the sound does.
draw() {
  local wav=$1 title=$2 png=$3
  sox -R -D "$wav" -n remix - rate 24k \
    spectrogram -x 900 -y 257 -Z -10 -z 70 -q 32 \
    -t "$title" -c "Lumeto demo, mono mix, 0 to 12 kHz" -o "$png"
  echo "Wrote $PWD/$png"
}

for model in STONE DPLUS BIPHA MF12; do
  wav="out/demo-$model.wav"
  if [ ! -f "$wav" ]; then
    "$render" --set "Model=$model" --set Speed=0.4 --out "$wav"
  fi
  draw "$wav" "$model (Speed 0.4 Hz)" "docs/spectrogram-$model.png"
done

draw out/demo-dry.wav "Dry (Lumeto off)" docs/spectrogram-dry.png

# The window after the demo through MF12, as the README's command makes it.
"$render" --snapshot docs/lumeto.png --set Model=MF12 --set Depth=75
echo "Wrote $PWD/docs/lumeto.png"
