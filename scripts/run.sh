#!/usr/bin/env bash
# Installs what is missing, builds zarncpu and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZARNCPU_TESTS=OFF >/dev/null
cmake --build build --target zarncpu -j"$(nproc)"
exec build/zarncpu
