#!/usr/bin/env bash
# Installs what is needed, builds Lumeto, installs the VST3, LV2 and CLAP plug-ins
# for this user, and renders the built-in demo through each of the four models.
set -euo pipefail
cd -P "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh --products

artefacts=build/Lumeto_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Lumeto.vst3" "$HOME/.lv2/Lumeto.lv2"
cp -R "$artefacts/VST3/Lumeto.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Lumeto.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Lumeto.vst3"
echo "Installed $HOME/.lv2/Lumeto.lv2 (with the factory presets)"
presets="$HOME/.vst3/presets/Lumeto/Lumeto"
mkdir -p "$presets"
cp build/vst3-presets/*.vstpreset "$presets/"
echo "Installed the factory presets for VST3 hosts in $presets"
if [ -f "$artefacts/CLAP/Lumeto.clap" ]; then
  mkdir -p "$HOME/.clap"
  cp "$artefacts/CLAP/Lumeto.clap" "$HOME/.clap/Lumeto.clap"
  echo "Installed $HOME/.clap/Lumeto.clap"
fi
echo "Standalone: $PWD/$artefacts/Standalone/Lumeto"

mkdir -p out
for model in STONE DPLUS BIPHA MF12; do
  build/lumeto-render --set "Model=$model" --set Speed=0.4 --out "out/demo-$model.wav"
  echo "Rendered $PWD/out/demo-$model.wav"
done
