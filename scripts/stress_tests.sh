#!/usr/bin/env bash
# The window, soak and Wine tests on a busy machine, as a desktop user's often is:
# three runs in a row beside stress-ng (two processor hogs and an I/O worker
# that syncs), then two runs at a time beside it. Every run must pass.
#   scripts/stress_tests.sh [ctest label regex, default: window|priority|soak|wine]
set -uo pipefail
cd "$(dirname "$0")/.."
labels=${1:-window|priority|soak|wine}
scripts/setup.sh stress || exit 1
cmake --preset native >/dev/null && cmake --build --preset native -j"$(nproc)" || exit 1
logs=build/stress-logs
rm -rf "$logs"
mkdir -p "$logs"

stress-ng --cpu 2 --io 1 --timeout 3h --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT

failures=0
# One run; the second of a pair gets a Wine prefix of its own, since each
# Wine test ends its prefix's server when it is done.
run() {
  local name=$1 prefix=$2
  if ZARNCPU_WINE_PREFIX="$PWD/build/$prefix" ctest --test-dir build -L "$labels" --output-on-failure \
    >"$logs/$name.log" 2>&1; then
    echo "stress: $name passed ($(grep -o '[0-9]*% tests passed.*' "$logs/$name.log" | head -1 || true))"
  else
    echo "stress: $name FAILED: $(grep -E '\*\*\*(Failed|Timeout|Exception)' "$logs/$name.log" | tr -s ' ' | paste -sd';' -)"
    failures=$((failures + 1))
  fi
}

for round in 1 2 3; do
  run "in-a-row-$round" wineprefix
done
run pair-a wineprefix &
first=$!
run pair-b wineprefix-pair
wait "$first" || true
# The background run counted its failure in its own shell: read its log.
grep -q '100% tests passed' "$logs/pair-a.log" || failures=$((failures + 1))

echo "stress: $failures of 5 runs failed; logs in $logs"
[ "$failures" -eq 0 ]
