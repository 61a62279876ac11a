#!/usr/bin/env bash
# Installs the package scripts/package.sh built, checks it as a user and their hosts
# meet it, removes it, and checks that nothing it installed is left behind.
#   bash scripts/package-check.sh [PACKAGE.deb] [BUILD_TREE]
# BUILD_TREE holds the built host tests (default build/); they are pointed at the
# installed plug-ins. Needs root, or sudo. The package manager's lock is waited
# for, should another install be running.
set -euo pipefail
cd -P "$(dirname "$0")/.."

package=${1:-$(ls build-package/lumeto_*.deb | head -n 1)}
tree=${2:-build}
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bash scripts/install-deps.sh lilv-utils desktop-file-utils man-db
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

# Nothing of a former install may stand in for this one.
if dpkg-query -W -f='${Status}' lumeto 2>/dev/null | grep -q "install ok installed"; then
  apt_get remove lumeto
fi

case $package in /*) ;; *) package=$PWD/$package ;; esac
apt_get install "$package"
dpkg-query -W -f='${Status}\n' lumeto | grep -q "install ok installed" || fail "lumeto is not installed"
mapfile -t installed < <(dpkg -L lumeto)

home=$(mktemp -d /tmp/lumeto-package-home.XXXXXX)
# A check that fails part way still removes the package, so the system is left as
# it was found.
cleanup() {
  rm -rf "$home"
  if dpkg-query -W -f='${Status}' lumeto 2>/dev/null | grep -q "install ok installed"; then
    apt_get remove lumeto > /dev/null || true
  fi
}
trap cleanup EXIT
# A user with an empty home and no LV2_PATH: what a host finds comes from the system.
user() { env -u LV2_PATH -u VST3_PATH -u CLAP_PATH HOME="$home" "$@"; }

# The host tests are told to take the installed plug-ins and programs, and to find
# the LV2 where any host looks.
tested="$home/tested-products.txt"
cat >"$tested" <<END
vst3=/usr/lib/vst3/Lumeto.vst3
lv2=/usr/lib/lv2/Lumeto.lv2
clap=/usr/lib/clap/Lumeto.clap
render=/usr/bin/lumeto-render
vst3-presets=/usr/share/vst3/presets/Lumeto/Lumeto
installed=1
END

# Outputs are read whole before they are searched: grep -q stops reading at the
# first match, and the writer's broken pipe would fail the pipeline.
echo "--- lv2ls finds the plug-in in /usr/lib/lv2"
listed=$(user lv2ls)
grep -qx "https://lumeto.audio/plugins/lumeto" <<<"$listed" || fail "lv2ls does not list Lumeto"
info=$(user lv2info https://lumeto.audio/plugins/lumeto)
grep -q "file:///usr/lib/lv2/Lumeto.lv2/" <<<"$info" || fail "lv2info does not find Lumeto in /usr/lib/lv2"
grep -qE "^[[:space:]]*Class:[[:space:]]+Phaser Plugin$" <<<"$info" || fail "lv2info does not file Lumeto as a phaser"

echo "--- the LV2 bundle validates where it is installed"
bash scripts/lv2-validate.sh /usr/lib/lv2/Lumeto.lv2 | tail -n 1

echo "--- the lilv host test on the installed LV2 and lumeto-render"
user LUMETO_TESTED="$tested" "$tree/lumeto_lv2host_tests"

echo "--- the hosting test on the installed VST3, LV2 and CLAP"
user LUMETO_TESTED="$tested" "$tree/lumeto_hosting_tests"

echo "--- our CLAP host on the installed CLAP: what it offers, and a preset load"
user LUMETO_TESTED="$tested" "$tree/lumeto_clap_host_tests" \
  --gtest_filter='ClapHost.EntryAndDescriptor:ClapHost.ParametersAsTheOtherFormatsShowThem:ClapHost.LoadingAPresetIsNotAutomation:ClapHost.StatesStreamInPiecesAndFailuresEndThem'


echo "--- /usr/bin/lumeto-render renders"
user /usr/bin/lumeto-render --set Model=MF12 --seconds 2 --out "$home/demo.wav"
[ "$(stat -c %s "$home/demo.wav")" -gt 600000 ] || fail "the demo render is too short"
params=$(user /usr/bin/lumeto-render --set Sync=on --params)
grep -q "Sync" <<<"$params" || fail "lumeto-render --params printed no Sync"

echo "--- the desktop entry, the icon and the manual pages"
desktop-file-validate /usr/share/applications/lumeto.desktop
for size in 16 24 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/lumeto.png" ] || fail "no ${size} px icon"
done
for page in lumeto lumeto-render; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
  warnings=$(MANWIDTH=80 man "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page for $page has warnings: $warnings"
done

echo "--- removed, nothing is left behind"
apt_get remove lumeto
left=()
for path in "${installed[@]}"; do
  # Shared folders (/usr/lib, /usr/share/man/man1, ...) stay; ours and every file go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *umeto* ]]; }; then
    left+=("$path")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
echo "package check passed: ${#installed[@]} paths installed and removed"
