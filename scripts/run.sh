#!/usr/bin/env bash
# Installs what is missing, builds zarncpu and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build-release/zarncpu
