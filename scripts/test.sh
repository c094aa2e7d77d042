#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# the real window under Xvfb with openbox, metacity and xfwm4 (a 60 s soak,
# memcheck and the priority grants among them), the Windows build under Wine,
# and the unit and window tests again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Ends with one line naming what was skipped.
# ZARNCPU_SOAK_SECONDS lengthens the soak (e.g. 3600 for an hour).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One at a time: the window tests watch timing and share the machine's cores.
cmake --preset native >/dev/null
cmake --build --preset native -j"$jobs"
ctest --preset native 2>&1 | tee "$log"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/window/x_libraries.lsan":print_suppressions=0 \
  ctest --preset sanitize 2>&1 | tee -a "$log"

skipped=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*Skipped.*$/\1/p' "$log" | sort -u | paste -sd, -)
if [ -n "$skipped" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "test: skipped (they need root to grant a user priorities or to watch a measurement; CI runs as root): $skipped"
  else
    echo "test: skipped: $skipped"
  fi
else
  echo "test: nothing skipped"
fi
