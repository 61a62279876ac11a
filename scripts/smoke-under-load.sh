#!/usr/bin/env bash
# Runs the Standalone window test many times in a row while the stress runs keep
# both cores busy beside it, as ctest -j 2 may run them; every run must pass.
# A check by hand, not part of the test command.
#   bash scripts/smoke-under-load.sh [BUILD_TREE] [RUNS]
# BUILD_TREE defaults to build/ (JUCE 7); build-juce8/lumeto runs the JUCE 8
# Standalone. RUNS defaults to 20.
set -euo pipefail
cd -P "$(dirname "$0")/.."

tree=${1:-build}
runs=${2:-20}
app=$tree/Lumeto_artefacts/Release/Standalone/Lumeto
hosts=$(sed -n 's/^LUMETO_HOSTS_FROM:PATH=\(.\+\)$/\1/p' "$tree/CMakeCache.txt")
hosts=${hosts:-$tree}
for program in "$tree/lumeto_stress" "$hosts/lumeto_stress_hosted" "$app"; do
  [ -x "$program" ] || { echo "no $program: build $tree first" >&2; exit 1; }
done

# The stress programs, over and over until the runs are done, each loop in a
# process group of its own so it can be stopped whole.
load_groups=()
stop_load() {
  local group
  for group in "${load_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_load EXIT
export tree hosts
export LUMETO_TESTED="$PWD/$tree/tested-products.txt"
setsid bash -c 'while :; do "$tree/lumeto_stress" --amount 3 --seed 3 >/dev/null || echo "stress run failed" >&2; done' &
load_groups+=($!)
setsid bash -c 'while :; do "$hosts/lumeto_stress_hosted" --amount 3 --seed 3 >/dev/null || echo "hosted stress run failed" >&2; done' &
load_groups+=($!)

passed=0
for i in $(seq "$runs"); do
  start=$SECONDS
  if output=$(bash scripts/standalone-smoke.sh "$app" "$tree/smoke-under-load.png" 2>&1); then
    passed=$((passed + 1))
    echo "run $i: passed in $((SECONDS - start)) s: $(grep '^Window' <<<"$output")"
  else
    echo "run $i: FAILED after $((SECONDS - start)) s"
    echo "$output" | tail -n 20
  fi
done
echo "$passed of $runs runs passed ($tree)"
[ "$passed" -eq "$runs" ]
