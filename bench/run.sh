#!/usr/bin/env bash
# The benchmarks: the probe's accuracy by who runs it (as root: root, and the
# user nobody with the file capability cap_sys_nice+p) and by load beside it
# (none; stress-ng keeping every core busy; dd writing and syncing in a loop);
# the running program's cost on X11 and on Wayland; and the Windows build's
# accuracy under Wine. Figures only; nothing here passes or fails.
#   bench/run.sh [readings per cell, default 120] [seconds of running, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
readings=${1:-120}
seconds=${2:-60}
scripts/setup.sh stress
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" >/dev/null
strip -o build-bench/zarncpu.stripped build-bench/zarncpu

scratch=$(mktemp -d /tmp/zarncpu-bench-XXXXXX)
chmod 755 "$scratch"
load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    # The dd loop runs in a process group of its own: its dd goes with it.
    kill -- "-$load_pid" 2>/dev/null || kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
  load_pid=
}
trap 'stop_load; rm -rf "$scratch"' EXIT
start_load() {
  case $1 in
    idle) ;;
    busy) setsid stress-ng --cpu "$(nproc)" --quiet & load_pid=$! ;;
    io) setsid bash -c "while :; do dd if=/dev/zero of=$scratch/load bs=1M count=64 conv=fsync status=none; done" &
      load_pid=$! ;;
  esac
}
# accuracy_cells WHO COMMAND...: one row per load, the first with its headings.
accuracy_cells() {
  local who=$1 lines=4
  shift
  for load in idle busy io; do
    start_load $load
    "$@" "$readings" --who "$who" --load $load | tail -"$lines"
    stop_load
    lines=1
  done
}

echo "== accuracy on Linux"
accuracy_cells "$(id -un)" build-bench/bench/bench_accuracy
if [ "$(id -u)" -ne 0 ]; then
  echo "(nobody with cap_sys_nice+p skipped: setting it up needs root)"
else
  cp build-bench/bench/bench_accuracy "$scratch/"
  if setcap cap_sys_nice+p "$scratch/bench_accuracy"; then
    accuracy_cells nobody+cap setpriv --reuid=nobody --regid=nogroup --clear-groups "$scratch/bench_accuracy"
  else
    echo "(nobody with cap_sys_nice+p skipped: this filesystem holds no capabilities)"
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
accuracy_cells "wine-$arch" "$loader" "build-bench/windows-$arch/bench/bench_accuracy.exe"
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo "Windows executable: $(stat -c %s build-bench/windows-i686/zarncpu.exe) bytes (32-bit)"
