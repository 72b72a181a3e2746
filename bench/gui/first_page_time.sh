#!/usr/bin/env bash
# Wall time from starting kpxconfig to its first page on screen, under Xvfb
# against one simulated KPX-630: the time from exec until the wizard's
# window is mapped, polled with xdotool (a poll costs a few milliseconds,
# which bounds the resolution). Also the processor time the program had used
# by then (user + system, 10 ms ticks), which a loaded machine does not
# inflate. Prints every run, then the medians.
#   bench/gui/first_page_time.sh [BUILD_DIR] [RUNS]
# Goal: under 150 ms on the reference machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-11}

source "$root/scripts/xvfb.sh"
kpx_start_xvfb 190

times=()
cpus=()
tick=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  KPX_SIMULATOR=KPX-630@A1B2C3D4 "$build/kpxconfig" >/dev/null 2>&1 &
  program=$!
  until xdotool search --onlyvisible --name "KPX Firmware Update Utility" >/dev/null 2>&1; do :; done
  shown=$(date +%s%N)
  read -r -a stat < "/proc/$program/stat"
  cpu=$(( (stat[13] + stat[14]) * 1000 / tick ))
  kill "$program"
  wait "$program" 2>/dev/null || true
  ms=$(( (shown - start) / 1000000 ))
  times+=("$ms")
  cpus+=("$cpu")
  echo "run $run: $ms ms wall, $cpu ms processor"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
echo "median: $(median "${times[@]}") ms wall, $(median "${cpus[@]}") ms processor to the first page"
