#!/usr/bin/env bash
# kpxconfig.exe under wine, driven by keys alone (xdotool on a screen of its
# own, Xvfb): in configuration mode from the first page to the completion
# page of two simulated instruments (virtual time), which reads SUCCESS,
# with Escape refused while the job runs; and in restricted mode on the
# faulty KPX-630 to FAILURE. What a page shows is read off its controls by
# window_texts.exe; with SHOT_DIR set, each page of the first walk is
# photographed there.
#   tests/windows/wine_wizard_walk.sh WINDOWS_BUILD_DIR [SHOT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
shots=${2:-}
work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$work/wine}
export LC_ALL=C.UTF-8
wine=$(command -v wine64 || command -v wine)
source "$root/scripts/xvfb.sh"
kpx_start_xvfb 120
trap 'kill "$kpx_xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
kCaption="KPX Firmware Update Utility"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The wizard's caption and controls as "NUMBER<TAB>CLASS<TAB>TEXT" lines,
# access-key marks dropped; empty while it is not up.
texts() { "$wine" "$win/window_texts.exe" "$kCaption" 2>/dev/null | tr -d '\r' | sed 's/&//g' || true; }
# The text of control NUMBER, and a check box's state.
text_of() { texts | awk -F'\t' -v id="$1" '$1 == id { print $3; exit }'; }
state_of() { texts | awk -F'\t' -v id="$1" '$1 == id { print $4; exit }'; }
# Waits (up to 120 s) until control NUMBER shows text matching PATTERN,
# answering any message box with its default button on the way (its
# caption goes to $work/boxes). "Information" boxes are only recorded and
# answered, like every other.
wait_for() {
  local id=$1 pattern=$2 _
  for _ in $(seq 240); do
    answer_box || true
    if text_of "$id" | grep -qE "$pattern"; then return 0; fi
    sleep 0.5
  done
  fail "control $id never showed /$pattern/; the wizard shows: $(texts | tr '\n' '|')"
  return 1
}
# A message box on the screen: its caption into $work/boxes, then Enter.
answer_box() {
  local box name
  box=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
          name=$(xdotool getwindowname "$w" 2>/dev/null || true)
          case $name in "$kCaption"*|""|Default\ IME) ;; *) echo "$w"; break ;; esac
        done)
  [ -n "$box" ] || return 1
  xdotool getwindowname "$box" >>"$work/boxes" 2>/dev/null || true
  xdotool key --window "$box" Return 2>/dev/null || true
  sleep 0.5
  return 0
}
wizard_window() { xdotool search --onlyvisible --name "^$kCaption" 2>/dev/null | head -1; }
# A key to the wizard. The screen has no window manager to give it the
# focus, so the key is sent to its window, which wine takes as typed.
press() {
  local w
  w=$(wizard_window)
  [ -n "$w" ] || { fail "no wizard window to press $1 in"; return 1; }
  xdotool key --window "$w" "$1" 2>/dev/null
  sleep 0.7
}
shot() {
  [ -n "$shots" ] || return 0
  local w
  w=$(wizard_window)
  sleep 0.5
  xwd -silent -id "$w" | /usr/bin/convert xwd:- "$shots/$1.png"
}

# Starts the wizard with environment ASSIGNMENTS and ARGUMENTS; waits for it.
start() {
  : >"$work/boxes"
  env "$@" >"$work/wizard.out" 2>&1 &
  program=$!
  local _
  for _ in $(seq 120); do
    [ -n "$(wizard_window)" ] && return 0
    sleep 0.5
  done
  fail "the wizard did not show: $(cat "$work/wizard.out")"
  return 1
}
finish() {
  local _
  for _ in $(seq 60); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$program" 2>/dev/null; then
    fail "the wizard did not close after Finish"
    kill "$program" 2>/dev/null || true
  fi
  wait "$program" 2>/dev/null || true
}

# --- Configuration mode, two instruments, to SUCCESS ------------------------
[ -z "$shots" ] || mkdir -p "$shots"
start KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-612@C0000003 KPX_SIM_TIME=virtual \
  "$wine" "$win/kpxconfig.exe" config
wait_for 1016 '^Please select operation\.$'
wait_for 1019 'KPX-6xx' || true
press alt+c                                   # to "Change device configuration"
[ "$(state_of 1013)" = checked ] || press space
[ "$(state_of 1013)" = checked ] || fail "Alt+C and Space did not check \"Change device configuration\""
shot operation_page
press alt+n
wait_for 1002 'KPX-630'                       # the device list: none is chosen yet
wait_for 1011 '^Multiple KPX devices found'
press Home                                    # the list has the focus: its first row
wait_for 1002 '^KPX-630 \[A1B2C3D4\] \[selected\]'
shot device_list_page
press alt+n
wait_for 1010 '^Selected device: KPX-630'
shot modules_page
press alt+n                                   # BF asks "Are you sure?" (Yes is the default)
wait_for 1003 '.' || true
wait_for 1010 'Selected device'
shot roles_page
press alt+n
wait_for 1017 '^Click Next to start$'
shot review_page
press alt+n
wait_for 1009 'KPX-630'
# Escape while the job runs: refused with an "Information" box, answered on
# the way; the wizard stays.
refused=0
for _ in $(seq 40); do
  if grep -qx Information "$work/boxes"; then refused=1; break; fi
  [ "$(text_of 12324)" = Completed ] && break
  answer_box || press Escape
done
[ "$refused" = 1 ] || fail "Escape during the job was not refused with an Information box (boxes: $(tr '\n' '|' <"$work/boxes"))"
wait_for 12324 '^Completed$'
[ -n "$(wizard_window)" ] || fail "the wizard closed during the job"
shot progress_page
press Return                                  # "Completed" leads on
wait_for 1020 '.'
outcome=$(text_of 1020)
[ "$outcome" = SUCCESS ] || fail "the configuration walk ended in '$outcome', not SUCCESS"
wait_for 1018 'UX'
shot completion_page
press Return                                  # Finish
finish

# --- Restricted mode, the faulty KPX-630, to FAILURE -------------------------
start KPX_SIMULATOR="$(windows_path "$root/src/sim/profiles/faulty.toml")" KPX_SIM_TIME=virtual \
  "$wine" "$win/kpxconfig.exe"
wait_for 1016 '^Please click Next to update your KPX device\.$'
press alt+n                                   # the one instrument opens at once
wait_for 1010 '^Selected device: KPX-630'
# On to the job: BF asks, the roles page may pass itself over, the review
# page starts the job, whose error box is answered on the way.
for _ in $(seq 120); do
  answer_box && continue
  [ "$(text_of 12324)" = Completed ] && break
  texts | grep -q $'^1009\t' || press alt+n
  sleep 0.5
done
wait_for 12324 '^Completed$'
press Return
wait_for 1020 '.'
outcome=$(text_of 1020)
case $outcome in FAILURE*) ;; *) fail "the faulty walk ended in '$outcome', not FAILURE" ;; esac
press Return
finish

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) of the wizard under wine failed" >&2
  exit 1
fi
echo "the wizard under wine: SUCCESS and FAILURE reached by keys, Escape refused during the job"
