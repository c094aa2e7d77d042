#!/usr/bin/env bash
# Takes the README's screenshot: the real program under Xvfb with openbox,
# framed as a user sees it, once its first reading is on screen.
#   scripts/screenshot.sh [output.png]   (default: resources/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-resources/screenshot.png}
program=build/zarncpu
[ -x "$program" ] || { echo "screenshot: build the program first ($program)" >&2; exit 1; }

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
Xvfb -displayfd "$display_fd" -screen 0 640x240x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 display_number <&"$display_fd"
export DISPLAY=":$display_number"
# A plain grey desktop, so the window stands out.
xsetroot -solid '#808080' 2>/dev/null || true
# openbox runs its startup command only once it handles new windows.
ready=$(mktemp -u)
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
echo "screenshot: wrote $output"
