#!/usr/bin/env bash
# A screenshot of every wizard page, from a real run of kpxconfig in
# configuration mode against two simulated instruments (virtual time),
# driven with xdotool under Xvfb. Needs xvfb, xdotool, x11-apps (xwd) and
# imagemagick.
#   scripts/take-screenshots.sh [BUILD_DIR] [OUT_DIR]
# With KPX_TIME_FILE=FILE the program runs under /usr/bin/time -v, which
# writes its peak resident memory for the whole update to FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshots}
mkdir -p "$out"

source "$root/scripts/xvfb.sh"
kpx_start_xvfb 90

runner=()
if [ -n "${KPX_TIME_FILE:-}" ]; then runner=(/usr/bin/time -v -o "$KPX_TIME_FILE"); fi
KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-612@C0000003 KPX_SIM_TIME=virtual \
  "${runner[@]}" "$build/kpxconfig" config &
program=$!

wizard=""
for _ in $(seq 100); do
  wizard=$(xdotool search --onlyvisible --name "KPX Firmware Update Utility" 2>/dev/null | head -1 || true)
  [ -n "$wizard" ] && break
  sleep 0.1
done
[ -n "$wizard" ] || { echo "the wizard did not show" >&2; exit 1; }

settle() { sleep "${1:-0.7}"; }
shot() { xwd -silent -id "$wizard" | /usr/bin/convert xwd:- "$out/$1.png"; echo "$out/$1.png"; }
click() { xdotool mousemove --window "$wizard" "$1" "$2" click 1; settle; }
next() { click 477 485; }
# Answers the message box on top (if any) with its default button; true when one was there.
# A box that confirms a write takes no key for its first half second.
answer() {
  local box
  box=$(xdotool search --onlyvisible --name "." 2>/dev/null | grep -vx "$wizard" | head -1 || true)
  [ -n "$box" ] || return 1
  sleep 0.6
  xdotool mousemove --window "$box" 20 20 key Return
  settle
}

settle 1
shot operation_page
click 16 131             # "Change device configuration"
next
shot device_list_page
click 80 103             # the KPX-630
next
shot modules_page
next
answer                   # "Are you sure?" for the BF update
shot roles_page
next
shot review_page
next
# Three power cycles (UX, UF, BF), each asked for once the part is written.
for _ in 1 2 3; do
  until answer; do sleep 0.2; done
done
settle 4
shot progress_page
next                     # "Completed"
settle 1.5
shot completion_page
next                     # Finish
wait "$program"
