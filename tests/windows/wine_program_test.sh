#!/usr/bin/env bash
# kpxupdate.exe under wine against simulated instruments in virtual time:
# an update to SUCCESS, update --all refused plainly (no child processes in
# the Windows build yet), two exports to one name, both equal byte for byte
# to the native program's export, and JSON lines that end in LF alone.
#   tests/windows/wine_program_test.sh WINDOWS_BUILD_DIR NATIVE_KPXUPDATE
set -euo pipefail
win=$(cd "$1" && pwd)
native=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$work/wine}
wine=$(command -v wine64 || command -v wine)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The simulator's state folder as Windows sees it: wine maps / to Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

kpxupdate() {
  local state=$1
  shift
  KPX_SIMULATOR=${sim:-KPX-630@A1B2C3D4} KPX_SIM_TIME=virtual KPX_SIM_STATE=$(windows_path "$state") \
    "$wine" "$win/kpxupdate.exe" "$@"
}

# A whole update of a KPX-630, to its last line.
mkdir -p "$work/state1"
if kpxupdate "$work/state1" update --yes >"$work/update.out" 2>"$work/update.err"; then
  [ "$(tail -n 1 "$work/update.out")" = SUCCESS ] || fail "update --yes did not end in SUCCESS: $(tail -n 3 "$work/update.out")"
else
  fail "update --yes exited with $?: $(tail -n 5 "$work/update.err")"
fi
grep -q $'\r' "$work/update.out" && fail "update's output has CR bytes"

# JSON lines end in LF alone: no CR byte in the whole stream.
mkdir -p "$work/state2"
kpxupdate "$work/state2" list --json >"$work/list.json" || fail "list --json exited with $?"
[ -s "$work/list.json" ] || fail "list --json wrote nothing"
grep -q $'\r' "$work/list.json" && fail "list --json lines end in CR LF"
grep -q '"type":"device"' "$work/list.json" || fail "list --json named no instrument: $(head -c 300 "$work/list.json")"

# Several instruments at once need child processes: refused, and nothing
# reported as done.
mkdir -p "$work/state3"
status=0
sim=KPX-630@A1B2C3D4,KPX-630@B1B2C3D4,KPX-655@C1B2C3D4 kpxupdate "$work/state3" update --all --yes \
  >"$work/all.out" 2>"$work/all.err" || status=$?
[ "$status" -ne 0 ] || fail "update --all reported success without updating"
grep -q 'not available in this Windows build' "$work/all.err" || fail "update --all did not say why: $(cat "$work/all.err")"

# Two exports to one name: the second replaces the first, and the bytes are
# the native program's.
mkdir -p "$work/export" "$work/state4"
(cd "$work/export" && kpxupdate "$work/state4" export KPX-630 -o kpx630.rbf >/dev/null) || fail "first export exited with $?"
(cd "$work/export" && kpxupdate "$work/state4" export KPX-630 -o kpx630.rbf >/dev/null) || fail "second export exited with $?"
(cd "$work" && "$native" export KPX-630 -o native.rbf >/dev/null) || fail "native export exited with $?"
cmp -s "$work/export/kpx630.rbf" "$work/native.rbf" ||
  fail "the Windows export differs from the native one ($(stat -c %s "$work/export/kpx630.rbf") vs $(stat -c %s "$work/native.rbf") bytes)"
leftovers=$(find "$work/export" -name '.kpx-export-*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "the export left $leftovers temporary file(s)"

[ "$failures" -eq 0 ] && echo "kpxupdate.exe under wine: all checks passed"
exit $((failures > 0))
