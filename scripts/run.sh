#!/usr/bin/env bash
# Installs what is missing, builds zarncpu and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZARNCPU_TESTS=OFF -DZARNCPU_WINDOWS=OFF >/dev/null
cmake --build build-release --target zarncpu -j"$(nproc)"
exec build-release/zarncpu
