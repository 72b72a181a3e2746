#!/usr/bin/env bash
# The Windows stage of CI: the cross build (scripts/build-windows.sh), its
# test programs under wine64, and kpxupdate.exe against the simulated
# instruments (tests/windows/wine_program_test.sh), whose export is compared
# with the native program's in build/ (./test.sh builds it).
#   scripts/test-windows.sh [BUILD_DIR]      (default build-windows/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
"$root/scripts/build-windows.sh" "$dir"
native=$root/build/kpxupdate
if [ ! -x "$native" ]; then
  echo "$native is missing: run ./test.sh first (the exports are compared with its own)" >&2
  exit 1
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
# Two at a time: most of each test's time is wine starting the program.
(cd "$dir" && ctest --output-on-failure -j 2)
"$root/tests/windows/wine_program_test.sh" "$dir" "$native"
# The zip holds the programs with their images and the README.
(cd "$dir" && cpack -G ZIP >/dev/null)
contents=$(cd "$dir" && cmake -E tar tf kpxupdate-*-windows-x64.zip)
for file in kpxupdate.exe kpxlog.exe kpximages.bin a10_dptrx_hdr.rbf a10_hdtrx_hdr.rbf README-Windows.txt; do
  grep -q "/$file\$" <<<"$contents" || { echo "the Windows zip lacks $file" >&2; exit 1; }
done
