#!/usr/bin/env bash
# kpxupdate.exe under wine against simulated instruments in virtual time:
# an update to SUCCESS, update --all over three instruments (one child
# process each) to its summary, a power-cycle command that runs and one that
# fails and stops the job, a support bundle of the program's own commands,
# two exports to one name, both equal byte for byte to the native program's
# export, exports to names outside ASCII and past 260 characters, a series-7
# update from a folder named outside ASCII, a batch file with a blank in its
# path as the power-cycle command, a parent killed in the middle of a job,
# JSON lines that end in LF alone, and help texts that say what Windows does.
#   tests/windows/wine_program_test.sh WINDOWS_BUILD_DIR NATIVE_KPXUPDATE
set -euo pipefail
win=$(cd "$1" && pwd)
native=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$work/wine}
# Wine reads the command line and makes file names in the locale's
# character set: UTF-8, as a Windows program's names are Unicode.
export LC_ALL=C.UTF-8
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

# The help says what Windows does: the power-cycle command through
# CreateProcess, the log configuration in the registry, the history under
# %LOCALAPPDATA%; no POSIX shell and no /etc file, in any command's help.
help_all=
for command in "" list images roles plan update export history doctor; do
  # shellcheck disable=SC2086
  help=$("$wine" "$win/kpxupdate.exe" $command --help 2>&1) || fail "kpxupdate.exe $command --help exited with $?"
  grep -E '/bin/sh|/etc/' <<<"$help" && fail "kpxupdate.exe $command --help names a POSIX shell or an /etc file"
  help_all+=$help
done
for text in CreateProcess 'HKEY_LOCAL_MACHINE\SOFTWARE\Korvani\MERO-1\Log' '%LOCALAPPDATA%'; do
  grep -qF "$text" <<<"$help_all" || fail "no help of kpxupdate.exe names $text"
done

# A whole update of a KPX-630, to its last line.
mkdir -p "$work/state1"
if kpxupdate "$work/state1" update --yes >"$work/update.out" 2>"$work/update.err"; then
  [ "$(tail -n 1 "$work/update.out")" = SUCCESS ] || fail "update --yes did not end in SUCCESS: $(tail -n 3 "$work/update.out")"
else
  fail "update --yes exited with $?: $(tail -n 5 "$work/update.err")"
fi
grep -q $'\r' "$work/update.out" && fail "update's output has CR bytes"
# stderr's lines end as stdout's, so that 2>&1 gives one kind of line end.
grep -q $'\r' "$work/update.err" && fail "update's stderr has CR bytes"

# The progress line on a console, as a relayed job's process sees it (the
# variable stands for the console its parent relays: stdin and stderr, 80
# columns): without the console's escapes it is redrawn with carriage
# returns and blanks, never an ESC byte; with them, erased by ESC [ K.
mkdir -p "$work/state12" "$work/state13"
KPX_RELAYED_CONSOLE=5,80,0 kpxupdate "$work/state12" update --yes >"$work/bar.out" 2>"$work/bar.err" </dev/null ||
  fail "update with a progress bar exited with $?: $(tail -n 3 "$work/bar.err")"
grep -q $'\033' "$work/bar.err" && fail "the progress line on a console without escapes has ESC bytes"
[ "$(tr -cd '\r' <"$work/bar.err" | wc -c)" -gt 20 ] || fail "the progress line was not redrawn in place: $(head -c 300 "$work/bar.err" | od -c | head -n 5)"
grep -q '\[#' "$work/bar.err" || fail "no progress bar was drawn: $(head -c 300 "$work/bar.err")"
KPX_RELAYED_CONSOLE=5,80,1 kpxupdate "$work/state13" update --yes >/dev/null 2>"$work/bar-vt.err" </dev/null ||
  fail "update with a progress bar on an escape console exited with $?"
grep -q $'\r\033\[K' "$work/bar-vt.err" || fail "the progress line on a console with escapes is not erased by them"

# JSON lines end in LF alone: no CR byte in the whole stream.
mkdir -p "$work/state2"
kpxupdate "$work/state2" list --json >"$work/list.json" || fail "list --json exited with $?"
[ -s "$work/list.json" ] || fail "list --json wrote nothing"
grep -q $'\r' "$work/list.json" && fail "list --json lines end in CR LF"
grep -q '"type":"device"' "$work/list.json" || fail "list --json named no instrument: $(head -c 300 "$work/list.json")"

# Several instruments at once: one child process each, then the summary.
mkdir -p "$work/state3"
status=0
sim=KPX-630@A1B2C3D4,KPX-630@B1B2C3D4,KPX-655@C1B2C3D4 kpxupdate "$work/state3" update --all --yes \
  >"$work/all.out" 2>"$work/all.err" || status=$?
[ "$status" -eq 0 ] || fail "update --all exited with $status: $(tail -n 5 "$work/all.err")"
grep -q $'\r' "$work/all.out" && fail "update --all's output has CR bytes"
for row in "KPX-630 [A1B2C3D4]  4/4 UX UF BF MC" "KPX-630 [B1B2C3D4]  4/4 UX UF BF MC" \
  "KPX-655 [C1B2C3D4]  5/5 UX UF BF PD MC"; do
  grep -qF "$row" "$work/all.out" || fail "update --all's summary has no row \"$row\": $(tail -n 8 "$work/all.out")"
done
[ "$(grep -c '  SUCCESS' "$work/all.out")" -eq 3 ] || fail "update --all: not three SUCCESS rows: $(tail -n 8 "$work/all.out")"
[ "$(tail -n 1 "$work/all.out")" = "3 of 3 updated, 0 failed" ] ||
  fail "update --all's total line: $(tail -n 1 "$work/all.out")"
grep -qF "[KPX-655 [C1B2C3D4]] Part UX" "$work/all.out" || fail "update --all did not label its children's lines"

# The bench's power switch: a command line of its own, run at each
# power-cycle instruction; one that fails stops the job, not cycled.
mkdir -p "$work/state5" "$work/state6"
kpxupdate "$work/state5" update --yes --power-cycle-command "cmd /c exit 0" >"$work/cycled.out" 2>"$work/cycled.err" ||
  fail "update with the power-cycle command exited with $?: $(tail -n 5 "$work/cycled.err")"
[ "$(tail -n 1 "$work/cycled.out")" = SUCCESS ] || fail "the power-cycled update did not end in SUCCESS"
grep -q 'power cycle: running cmd /c exit 0' "$work/cycled.err" || fail "the power-cycle command did not run"
status=0
kpxupdate "$work/state6" update --yes --power-cycle-command "cmd /c exit 3" >"$work/failed.out" 2>"$work/failed.err" ||
  status=$?
[ "$status" -eq 1 ] || fail "a failing power-cycle command: exit status $status"
grep -q 'the power-cycle command exited with status 3' "$work/failed.err" ||
  fail "a failing power-cycle command: $(tail -n 3 "$work/failed.err")"

# The support bundle gathers this program's own commands, run as children.
mkdir -p "$work/state7" "$work/bundle"
kpxupdate "$work/state7" doctor --bundle "$(windows_path "$work/bundle.tar.gz")" >"$work/bundle.out" 2>&1 ||
  true # doctor's status tells what stands in the way, not whether the bundle was written
if tar -xzf "$work/bundle.tar.gz" -C "$work/bundle" 2>/dev/null; then
  grep -q 'KPX-630 \[A1B2C3D4\]' "$work/bundle/kpx-support/list.txt" ||
    fail "the bundle's list.txt names no instrument: $(head -c 300 "$work/bundle/kpx-support/list.txt")"
  grep -q 'Selected device: KPX-630 \[A1B2C3D4\]' "$work/bundle/kpx-support/plan-A1B2C3D4.txt" ||
    fail "the bundle has no plan of the instrument: $(ls "$work/bundle/kpx-support")"
  grep -rq 'could not be started' "$work/bundle/kpx-support" && fail "the bundle's commands did not start"
else
  fail "doctor --bundle wrote no archive: $(tail -n 5 "$work/bundle.out")"
fi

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

# Names outside ASCII, as the operator types them: wine hands the program
# its command line in UTF-16 and makes UTF-8 file names on this side.
for name in "Überblick.rbf" "Отчёт.rbf"; do
  (cd "$work/export" && kpxupdate "$work/state4" export KPX-630 -o "$name" >/dev/null) ||
    fail "the export to $name exited with $?"
  cmp -s "$work/export/$name" "$work/native.rbf" || fail "the export to $name is not the native one's bytes, or elsewhere: $(ls "$work/export")"
done
# A path past the 260 characters of the old limit.
deep=$work/export/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..60})
mkdir -p "$deep"
kpxupdate "$work/state4" export KPX-630 -o "$(windows_path "$deep/Überblick lang.rbf")" >/dev/null ||
  fail "the export to a ${#deep}-character folder exited with $?"
cmp -s "$deep/Überblick lang.rbf" "$work/native.rbf" || fail "the export to a ${#deep}-character folder is not there"

# A series-7 instrument from a folder whose name has letters outside ASCII:
# its header files lie beside the program there.
home="$work/Jörg-Prüfung"
mkdir -p "$home" "$work/state8"
cp "$win/kpxupdate.exe" "$win/kpximages.bin" "$win"/a10_*_hdr.rbf "$home/"
KPX_SIMULATOR=KPX-736@D1B2C3D4 KPX_SIM_TIME=virtual KPX_SIM_STATE=$(windows_path "$work/state8") \
  "$wine" "$home/kpxupdate.exe" update --yes --power-cycle-command "cmd /c exit 0" \
  >"$work/series7.out" 2>"$work/series7.err" || true
grep -q '^SUCCESS' "$work/series7.out" && ! grep -qE 'not beside the program|Could not load' "$work/series7.err" ||
  fail "the series-7 update from $home did not succeed: $(tail -n 5 "$work/series7.out" "$work/series7.err")"

# The power-cycle command as written: a batch file in a folder with a blank,
# through cmd /c with cmd's own quoting, and named directly.
bench="$work/bench tools"
mkdir -p "$bench" "$work/state9" "$work/state10"
printf '@echo off\r\necho %%1 %%2 %%KPX_SERIAL%%>>"%%~dp0cycled.txt"\r\n' >"$bench/cycle.bat"
bat=$(windows_path "$bench/cycle.bat")
kpxupdate "$work/state9" update --yes --power-cycle-command "cmd /c \"\"$bat\" one \"two words\"\"" \
  >"$work/bat1.out" 2>"$work/bat1.err" || fail "the power cycle through cmd /c exited with $?: $(tail -n 3 "$work/bat1.err")"
kpxupdate "$work/state10" update --yes --power-cycle-command "\"$bat\" one \"two words\"" \
  >"$work/bat2.out" 2>"$work/bat2.err" || fail "the power cycle by the batch file's path exited with $?: $(tail -n 3 "$work/bat2.err")"
cycled=$(tr -d '\r' <"$bench/cycled.txt" 2>/dev/null | sort -u)
[ "$cycled" = 'one "two words" A1B2C3D4' ] || fail "the batch file got other arguments: $cycled"

# A parent ended with its console (here: killed) while the job writes: the
# job's own process finishes the ISP operation in progress, stops, and says
# so in the history. The test stops reading mid-module, so the job waits
# inside it until the parent is gone.
mkdir -p "$work/state11"
mkfifo "$work/held"
# The program itself in the background, so that $! is its process.
KPX_SIMULATOR=KPX-630@E1B2C3D4 KPX_SIM_TIME=virtual KPX_SIM_STATE=$(windows_path "$work/state11") \
  "$wine" "$win/kpxupdate.exe" update --yes --json >"$work/held" 2>"$work/held.err" &
parent=$!
exec 3<"$work/held"
seen=0
while IFS= read -r -t 120 line <&3; do
  case $line in *'Part BF'*) seen=1 ;; *'Writing image body'*) [ "$seen" = 1 ] && break ;; esac
done
kill -9 "$parent" 2>/dev/null || true
wait "$parent" 2>/dev/null || true
exec 3<&-
# The job's own process writes the end of its record once it has stopped.
stopped=0
for _ in $(seq 1 60); do
  if sim=KPX-630@E1B2C3D4 kpxupdate "$work/state11" history --json --device E1B2C3D4 2>/dev/null | grep '"type":"result"' | tail -n 1 |
    grep -q 'Stopped by the operator'; then
    stopped=1
    break
  fi
  sleep 1
done
[ "$stopped" = 1 ] || fail "the update whose parent was killed recorded no stop: $(sim=KPX-630@E1B2C3D4 kpxupdate "$work/state11" history --json --device E1B2C3D4 2>&1 | grep -v '"type":"cursor"' | tail -n 1)"
plan=$(sim=KPX-630@E1B2C3D4 kpxupdate "$work/state11" plan --json 2>/dev/null | grep '"type":"module"' | grep -o '"comment":"[^"]*"' | tr '\n' ' ')
[ "$plan" = '"comment":"No update needed" "comment":"No update needed" "comment":"No update needed" "comment":"To be updated" ' ] ||
  fail "the stopped job did not end at an operation boundary (BF done, MC left): $plan"

[ "$failures" -eq 0 ] && echo "kpxupdate.exe under wine: all checks passed"
exit $((failures > 0))
