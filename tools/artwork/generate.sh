#!/usr/bin/env bash
# Regenerates every picture in assets/ (and the contact sheet in build-artwork/).
# Usage, from the repository root: bash tools/artwork/generate.sh
# Installs the Debian packages the generator needs, only what is missing, then runs it
# with the system Python so that Debian's Pillow and NumPy are the ones used.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bash "$root/scripts/install-deps.sh" python3 python3-pil python3-numpy fonts-league-spartan

/usr/bin/python3 "$here/generate.py" --assets "$root/assets" --sheet "$root/build-artwork/contact_sheet.png"
/usr/bin/python3 "$here/check_assets.py" "$root/assets"
