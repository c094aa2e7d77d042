#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# the real window under Xvfb with openbox, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNCPU_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
# One at a time: the window tests watch timing and share the machine's cores.
ctest --test-dir build --output-on-failure --timeout 300
