#!/bin/sh
# kpxconfig started where there is no display, or one that does not answer,
# says so in one line and exits 1, instead of aborting inside Qt.
#   no_display.sh KPXCONFIG
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
fail() { echo "FAIL: $*"; printf '%s\n' "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "not one line"
for words in 'no display' 'xvfb-run' 'QT_QPA_PLATFORM=offscreen'; do
    printf '%s\n' "$out" | grep -qF "$words" || fail "does not say '$words'"
done
first=$out

# A display that is named but does not answer: the same, never a core dump.
out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$1" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "DISPLAY=:97: exit status $status, not 1"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "DISPLAY=:97: not one line"
for words in ':97 does not answer' 'xvfb-run' 'QT_QPA_PLATFORM=offscreen'; do
    printf '%s\n' "$out" | grep -qF "$words" || fail "DISPLAY=:97: does not say '$words'"
done
echo "OK: $first"
echo "OK: $out"
