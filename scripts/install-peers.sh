#!/usr/bin/env bash
# Installs the Debian LV2 phasers that bench/peers/SideBySideBench.cpp measures Lumeto against;
# only what is missing. Also lilv: the bench links it, and lv2ls/lv2info show the peers' port symbols.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

exec bash "$here/install-deps.sh" calf-plugins invada-studio-plugins-lv2 lilv-utils liblilv-dev
