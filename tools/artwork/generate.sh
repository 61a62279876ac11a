#!/usr/bin/env bash
# Regenerates every picture in assets/ (and the contact sheet in build-artwork/).
# Usage, from the repository root: bash tools/artwork/generate.sh
# Installs the Debian packages the generator needs, only what is missing, then runs it
# with the system Python so that Debian's Pillow and NumPy are the ones used.
set -euo pipefail

packages=(python3 python3-pil python3-numpy fonts-league-spartan)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
/usr/bin/python3 "$here/generate.py" --assets "$root/assets" --sheet "$root/build-artwork/contact_sheet.png"
/usr/bin/python3 "$here/check_assets.py" "$root/assets"
