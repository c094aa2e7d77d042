#!/usr/bin/env bash
# The benchmarks: the probe's accuracy (precise and plain sleep, idle and
# busy) and, run as root, by who runs it (root; the user nobody with nothing
# granted, with the file capability, with RLIMIT_RTPRIO/RLIMIT_NICE where they
# can be set); the running program's cost on X11 and on Wayland; and the Windows build's accuracy
# under Wine. Figures only; nothing here passes or fails.
#   bench/run.sh [readings per cell, default 30] [seconds of running, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
readings=${1:-30}
seconds=${2:-60}
scripts/setup.sh test
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" >/dev/null
strip -o build-bench/zarncpu.stripped build-bench/zarncpu

echo "== accuracy on Linux"
build-bench/bench/bench_accuracy "$readings" --who "$(id -un)"
echo
echo "== accuracy on Linux by user (precise sleep)"
if [ "$(id -u)" -ne 0 ]; then
  echo "(skipped: setting up the other users needs root)"
else
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  no_caps=(--inh-caps=-all --bounding-set=-all)
  granted=$(mktemp -d /tmp/zarncpu-bench-XXXXXX)
  trap 'rm -rf "$granted"' EXIT
  chmod 755 "$granted"
  cp build-bench/bench/bench_accuracy "$granted/"
  "${as_nobody[@]}" "${no_caps[@]}" "$granted/bench_accuracy" "$readings" --precise-only --who nobody
  if setcap cap_sys_nice+p "$granted/bench_accuracy"; then
    "${as_nobody[@]}" "$granted/bench_accuracy" "$readings" --precise-only --who nobody+cap
  else
    echo "(nobody with cap_sys_nice+p skipped: this filesystem holds no capabilities)"
  fi
  if prlimit --rtprio=50 --nice=30 true 2>/dev/null; then
    setcap -r "$granted/bench_accuracy" 2>/dev/null || true
    prlimit --rtprio=50 --nice=30 "${as_nobody[@]}" "${no_caps[@]}" "$granted/bench_accuracy" "$readings" \
      --precise-only --who nobody+rlimits
  else
    echo "(nobody with RLIMIT_RTPRIO 50 / RLIMIT_NICE 30 skipped: root here cannot raise hard limits)"
  fi
fi
echo
echo "== cost of the running program (Release build)"
build-bench/bench/bench_cost build-bench/zarncpu "$seconds"
echo "-- the same beside a private accessibility bus and its registry, as with a screen reader on"
build-bench/bench/bench_cost build-bench/zarncpu "$seconds" --accessibility-bus
echo "stripped binary: $(stat -c %s build-bench/zarncpu.stripped) bytes"
echo
echo "== keys passed on to the screen reader's registry (Release build, X11)"
build-bench/bench/bench_key_cost build-bench/zarncpu
echo
echo "== cost of the running program natively on Wayland (headless weston, Release build)"
build-bench/bench/bench_cost_wayland build-bench/zarncpu "$seconds"
echo
echo "== accuracy of the Windows build under Wine"
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  loader=/usr/lib/wine/wine arch=i686
else
  echo "(this machine runs no 32-bit code: the 64-bit build of the same source)"
  loader=/usr/lib/wine/wine64 arch=x86_64
fi
# Wine's server keeps its socket folder in TMPDIR, and Wine its settings in
# HOME: keep both in the build tree.
mkdir -p build-bench/wine-tmp build-bench/home
export WINEPREFIX="$PWD/build-bench/wineprefix-$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
  TMPDIR="$PWD/build-bench/wine-tmp" HOME="$PWD/build-bench/home" XDG_CONFIG_HOME="$PWD/build-bench/home/.config" \
  XDG_CACHE_HOME="$PWD/build-bench/home/.cache" XDG_DATA_HOME="$PWD/build-bench/home/.local/share"
"$loader" wineboot -i >/dev/null 2>&1 || true
"$loader" "build-bench/windows-$arch/bench/bench_accuracy.exe" "$readings"
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo "Windows executable: $(stat -c %s build-bench/windows-i686/zarncpu.exe) bytes (32-bit)"
