#!/usr/bin/env bash
# Takes the screenshots of the real program under Xvfb with openbox, once its
# first reading is on screen: the window as a user sees it (the README's),
# and the window on a 16:9 desktop 640 pixels wide (the AppStream metadata's:
# software centres ask for at least 620).
#   scripts/screenshot.sh [window.png [desktop.png]]
#   (default: resources/screenshot.png resources/screenshot-desktop.png)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-resources/screenshot.png}
desktop_output=${2:-resources/screenshot-desktop.png}
program=build/zarncpu
[ -x "$program" ] || { echo "screenshot: build the program first ($program)" >&2; exit 1; }
for tool in import xsetroot; do
  command -v "$tool" >/dev/null ||
    { echo "screenshot: needs $tool (Debian: imagemagick, x11-xserver-utils)" >&2; exit 1; }
done

pids=()
# The program first, the server last.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 640x360x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display_number <&"$display_fd"
export DISPLAY=":$display_number"
# A plain desktop, so the window stands out; openbox places it in the middle.
xsetroot -solid '#3a6ea5'
# openbox runs its startup command only once it handles new windows.
ready=$(mktemp -u)
# Its settings, cache and log go to the build tree, not your home folder.
home=$PWD/build/test-home/screenshot
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
rm -f "$ready"
"$program" &
pids+=($!)
sleep 3.5
window=$(xwininfo -root -tree | awk '/"Zarn CPU 1.00"/ && !found {print $1; found = 1}')
[ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
import -window "$window" -frame "$output"
import -window root "$desktop_output"
echo "screenshot: wrote $output and $desktop_output"
