#!/usr/bin/env bash
# Installs the Debian packages the project needs, once; quiet when all are there.
# Sourced by run.sh and test.sh, so there is one list.
kpx_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev libtomlplusplus-dev libcli11-dev nlohmann-json3-dev zlib1g-dev libssl-dev
  umockdev libumockdev-dev libglib2.0-dev
  xvfb xauth fonts-dejavu-core
  dpkg-dev file
)
# Extra packages for sanitizer and fuzzing runs, the package check and the
# Ansible collection's roll-out against simulated benches (CI), which
# reaches them over SSH (openssh-server) as an account with sudo and
# installs from a repository (python3-apt, which its apt tasks use).
kpx_ci_packages=(clang libclang-rt-14-dev clang-format lintian ansible-core python3-jsonschema python3-apt openssh-server sudo)
# The Windows cross build and its test run (scripts/build-windows.sh): the
# build machine's packages above, mingw-w64 with its zlib, wine (the
# "wine" package holds the wine, wineboot and wineserver commands), NSIS
# for the installer, and what walks the wizard by keys on a screen of its own
# and photographs its pages (xdotool, xwd, ImageMagick).
kpx_windows_packages=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 nsis xdotool x11-apps imagemagick)

kpx_install() {
  local wanted=("${kpx_packages[@]}" "$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq >/dev/null || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# kpx_build DIR [cmake options...]: configure once, then build incrementally
# (the targets in KPX_BUILD_TARGETS, or everything). A unity build, up to 48
# files a translation unit, so each target compiles its shared headers once:
# a fresh build takes half the processor time (see the top CMakeLists.txt).
# The benchmarks are left out: no test needs them, and a newcomer waits for
# the tests (CI builds them; docs/development.md).
kpx_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$kpx_root" -B "$dir" -G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=48 -DKPX_BUILD_BENCH=OFF "$@" >/dev/null ||
      return 1
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$(nproc)" ${KPX_BUILD_TARGETS:+--target $KPX_BUILD_TARGETS}
}

kpx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
