#!/usr/bin/env bash
# Cross-builds kpxupdate.exe and kpxlog.exe for 64-bit Windows with
# Debian's mingw-w64, and the test programs, which run under wine
# (scripts/test-windows.sh), and, after a whole build, the installer
# (kpxupdate-VERSION-windows-x64.exe, NSIS). Installs the compiler, wine and
# NSIS when missing.
#   scripts/build-windows.sh [BUILD_DIR]     (default build-windows/)
# KPX_BUILD_TARGETS names the targets to build (default: everything).
set -euo pipefail
source "$(dirname "$0")/deps.sh"
dir=${1:-$kpx_root/build-windows}
# The build machine's own compiler makes the image generator; the header
# libraries and the GoogleTest sources come from its packages too.
kpx_install "${kpx_windows_packages[@]}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$kpx_root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$kpx_root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j "${KPX_JOBS:-$(nproc)}" ${KPX_BUILD_TARGETS:+--target $KPX_BUILD_TARGETS}
# The installer, of a whole build only: it holds every program.
if [ -z "${KPX_BUILD_TARGETS:-}" ]; then
  (cd "$dir" && cpack -G NSIS >/dev/null)
fi
