#!/usr/bin/env bash
# The benchmarks: the probe's accuracy (precise and plain sleep, idle and
# busy), the running program's cost, and the Windows build's accuracy under
# Wine. Figures only; nothing here passes or fails.
#   bench/run.sh [readings per cell, default 15] [seconds of running, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
readings=${1:-15}
seconds=${2:-60}
scripts/setup.sh test
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZARNCPU_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
strip -o build-bench/zarncpu.stripped build-bench/zarncpu

echo "== accuracy on Linux"
build-bench/bench/bench_accuracy "$readings"
echo
echo "== cost of the running program (Release build)"
build-bench/bench/bench_cost build-bench/zarncpu "$seconds"
echo "stripped binary: $(stat -c %s build-bench/zarncpu.stripped) bytes"
echo
echo "== accuracy of the Windows build under Wine"
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  loader=/usr/lib/wine/wine arch=i686
else
  echo "(this machine runs no 32-bit code: the 64-bit build of the same source)"
  loader=/usr/lib/wine/wine64 arch=x86_64
fi
export WINEPREFIX="$PWD/build-bench/wineprefix-$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$loader" wineboot -i >/dev/null 2>&1 || true
"$loader" "build-bench/windows-$arch/bench/bench_accuracy.exe" "$readings"
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo "Windows executable: $(stat -c %s build-bench/windows-i686/zarncpu.exe) bytes (32-bit)"
