#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# the real window under Xvfb with openbox (a 60 s soak and memcheck among
# them), the Windows build under Wine, and the window tests again on a build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
# ZARNCPU_SOAK_SECONDS lengthens the soak (e.g. 3600 for an hour).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNCPU_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
# One at a time: the window tests watch timing and share the machine's cores.
ctest --test-dir build --output-on-failure

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZARNCPU_TESTS=ON -DZARNCPU_SANITIZE=ON \
  -DZARNCPU_WINDOWS=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/window/x_libraries.lsan":print_suppressions=0 \
  ctest --test-dir build-sanitize --output-on-failure -LE 'soak|memcheck|priority'
