#!/bin/sh
# kpxconfig started where there is no display says so in one line and exits
# 1, instead of aborting inside Qt.
#   no_display.sh KPXCONFIG
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
fail() { echo "FAIL: $*"; printf '%s\n' "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "not one line"
for words in 'no display' 'xvfb-run' 'QT_QPA_PLATFORM=offscreen'; do
    printf '%s\n' "$out" | grep -qF "$words" || fail "does not say '$words'"
done
echo "OK: $out"
